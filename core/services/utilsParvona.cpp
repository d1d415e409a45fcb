/*
 * Collects the application's helper routines: checks for e-mail addresses, CPF and CNPJ check
 * digits, CEPs, dates and times; text clean-up and edit masks; money reading and formatting; SQL
 * literal builders; and two system queries. Every locale-dependent step goes through Settings(),
 * which always yields the Brazil format settings, and all number and text work is handed to the
 * KvNumberFormat and KvStrings routines. The e-mail regular expression is compiled once, on first
 * use, into a function-local static that every later call shares.
 */
#include "services/utilsParvona.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// Selects the 8-bit PCRE2 API, where patterns and subjects are byte strings; it must be defined
// before the header is included.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "base/KvException.hpp"
#include "services/KvDateUtils.hpp"
#include "services/KvNumberFormat.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {
// Every date, time and money helper in this file reads this one settings object.
const TFormatSettings& Settings() { return TFormatSettings::Brazil(); }

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Compares single bytes, so `chars` is expected to hold ASCII characters.
std::string RemoveChars(std::string_view text, std::string_view chars) {
    std::string out;
    for (char c : text)
        if (chars.find(c) == std::string_view::npos) out += c;
    return out;
}

// Replaces each code point found in `from` by the one at the same position in `to`.
std::string MapChars(std::string_view text, std::u32string_view from, std::u32string_view to) {
    // Works on decoded code points so a two-byte 'á' is one character; `to` must be at least as
    // long as `from`, because the index found in `from` is used in `to`.
    std::u32string s = Utf8ToU32(text);
    for (auto& c : s)
        if (size_t i = from.find(c); i != std::u32string_view::npos) c = to[i];
    return U32ToUtf8(s);
}

// ---- E-mail pattern ----
// atext: letters, digits and ! # $ % & ' * + - / = ? ^ _ ` { | } ~
#define KV_ATEXT "[A-Za-z0-9!#$%&'*+\\-/=?^_`{|}~]"
// A quoted string of 7-bit characters with backslash escapes.
#define KV_QUOTED "\"(?:[\\x01-\\x21\\x23-\\x5B\\x5D-\\x7F]|\\\\[\\x01-\\x7F])*\""
// One IPv4 octet from 0 to 255, leading zeros allowed, as in 007.
#define KV_OCTET "(?:25[0-5]|2[0-4][0-9]|[01]?[0-9]?[0-9])"
// An optional display name of atoms or quoted strings, each followed by spaces, ending in '<'
// captured as group angle; then the local part as dotted atoms or one quoted string; '@'; then a
// domain whose last label has at least two letters, a bracketed IPv4 literal or a tagged bracketed
// literal. (?(angle)>) demands '>' only when '<' was taken, and \z anchors at the very end, a
// trailing newline included.
const char* const kEmailPattern =
    "^(?:(?:" KV_ATEXT "+ *|" KV_QUOTED " *)*(?<angle><))?"
    "(?:" KV_ATEXT "+(?:\\." KV_ATEXT "+)*|" KV_QUOTED ")"
    "@"
    "(?:(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\\.)+[A-Za-z]{2,}"
    "|\\[(?:" KV_OCTET "\\.){3}" KV_OCTET "\\]"
    "|\\[[A-Za-z0-9-]*[A-Za-z0-9]:(?:[\\x01-\\x5A\\x5E-\\x7F]|\\\\[\\x01-\\x7F])+\\])"
    "(?(angle)>)\\z";
#undef KV_ATEXT
#undef KV_QUOTED
#undef KV_OCTET

// Owns the compiled pattern; Code stays null when compilation fails. The JIT step is optional:
// pcre2_match uses the interpreter when no JIT code exists.
struct TEmailRegex {
    pcre2_code* Code = nullptr;
    TEmailRegex() {
        int err = 0;
        PCRE2_SIZE offset = 0;
        Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kEmailPattern), PCRE2_ZERO_TERMINATED, 0, &err, &offset,
                             nullptr);
        if (Code) pcre2_jit_compile(Code, PCRE2_JIT_COMPLETE);
    }
    ~TEmailRegex() { pcre2_code_free(Code); }
};

// ---- CEP ranges by state ----
struct TCepRange { const char* UF; int64_t From, To; };
const TCepRange kCepRanges[] = {
    {"SP", 1000000, 19999999},  {"RJ", 20000000, 28999999}, {"ES", 29000000, 29999999},
    {"MG", 30000000, 39999999}, {"BA", 40000000, 48999999}, {"SE", 49000000, 49999999},
    {"PE", 50000000, 56999999}, {"AL", 57000000, 57999999}, {"PB", 58000000, 58999999},
    {"RN", 59000000, 59999999}, {"CE", 60000000, 63999999}, {"PI", 64000000, 64999999},
    {"MA", 65000000, 65999999}, {"PA", 66000000, 68899999},
    // Amapá ends at 68999999: the ranges after it belong to AM, RR and AC.
    {"AP", 68900000, 68999999},
    {"AM", 69000000, 69899999}, {"RR", 69300000, 69399999}, {"AC", 69900000, 69999999},
    {"DF", 70000000, 73699999}, {"GO", 73700000, 76999999}, {"TO", 77000000, 77999999},
    {"MT", 78000000, 78899999}, {"RO", 78900000, 78999999}, {"MS", 79000000, 79999999},
    {"PR", 80000000, 87999999}, {"SC", 88000000, 89999999}, {"RS", 90000000, 99999999},
};

// Check digit of the weighted sum: 0 when the remainder is below 2, else 11 - remainder.
int CheckDigit(int sum) {
    // Example: a sum of 295 leaves 9 and gives digit 2; a sum of 286 leaves 0 and gives 0.
    int r = sum % 11;
    return r < 2 ? 0 : 11 - r;
}

// Digits of a document number; non-digits count as 0. Empty unless exactly n characters.
std::u32string DocumentChars(std::string_view text, size_t n) {
    std::u32string s = Utf8ToU32(text);
    // Length is counted in code points, so a CPF written with its dots and dash (14 characters) is
    // refused.
    return s.size() == n ? s : std::u32string();
}

int DigitValue(char32_t c) { return IsDigit(c) ? int(c - '0') : 0; }
} // namespace

// ---- Validation ----

bool ValidarEmail(std::string_view text) {
    // Built on the first call; the language runs a function-local static's initialisation once,
    // even when first calls overlap.
    static const TEmailRegex regex;
    if (!regex.Code) return false;
    std::string s = Trim(text);
    // Match data is made per call, so concurrent calls share only the compiled code.
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(regex.Code, nullptr);
    int rc = pcre2_match(regex.Code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, md, nullptr);
    pcre2_match_data_free(md);
    // Negative results mean no match or a matching error; both count as invalid.
    return rc >= 0;
}

bool ValidaCPF(std::string_view text) {
    std::u32string s = DocumentChars(text, 11);
    if (s.empty()) return false;
    int sum1 = 0, sum2 = 0;
    for (int i = 0; i < 9; ++i) {
        // Weights run from 10 down to 2 for the first check digit and from 11 down to 3 for the
        // second; the second sum also takes the first check digit with weight 2.
        sum1 += DigitValue(s[size_t(i)]) * (10 - i);
        sum2 += DigitValue(s[size_t(i)]) * (11 - i);
    }
    int c1 = CheckDigit(sum1);
    int c2 = CheckDigit(sum2 + 2 * c1);
    // Check digits are compared as characters, so a non-digit in either of the last two places
    // never matches.
    return s[9] == char32_t('0' + c1) && s[10] == char32_t('0' + c2);
}

bool ValidaCNPJ(std::string_view text) {
    // Weights of the first twelve digits; the second series is the first shifted by one place, and
    // the first check digit gets weight 2 in the second sum.
    static const int w1[12] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int w2[12] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3};
    std::u32string s = DocumentChars(text, 14);
    if (s.empty()) return false;
    int sum1 = 0, sum2 = 0;
    for (size_t i = 0; i < 12; ++i) {
        sum1 += DigitValue(s[i]) * w1[i];
        sum2 += DigitValue(s[i]) * w2[i];
    }
    int c1 = CheckDigit(sum1);
    int c2 = CheckDigit(sum2 + 2 * c1);
    return s[12] == char32_t('0' + c1) && s[13] == char32_t('0' + c2);
}

bool VerificaCEP(std::string_view uf, std::string_view cep) {
    // Every non-digit is dropped before the conversion, so "01310-100" reads as 1310100.
    int64_t n = StrToInt64(SoDeixaNumero(cep));
    for (const auto& r : kCepRanges)
        if (uf == r.UF) return n >= r.From && n <= r.To;
    return true;
}

bool ValidaHora(std::string_view text) {
    return text != "  :  " && TryStrToTime(text, Settings()).has_value();
}

bool ValidaData(std::string_view text) {
    return text != "  /  /    " && TryStrToDate(text, Settings()).has_value();
}

bool ENumero(std::string_view text) {
    // Tests single bytes, so any non-ASCII character fails.
    return std::all_of(text.begin(), text.end(), [](char c) { return IsDigit(char32_t(c)); });
}

// ---- Text clean-up ----

std::string PlainText(std::string_view text) {
    // `from` and `to` must keep the same length: each character of `from` becomes the one at the
    // same index in `to`.
    static const std::u32string from = U"áàãâäÁÀÃÂÄéèÉÈíìÍÌóòöõôÓÒÖÕÔúùüÚÙÜçÇñÑ";
    static const std::u32string to = U"aaaaaAAAAAeeEEiiIIoooooOOOOOuuuUUUcCnN";
    return MapChars(text, from, to);
}

// A different set from PlainText: it maps â, ê, ô, û and ý but not ä, ö, è, ì, ò or ù.
std::string RetiraAcentos(std::string_view text) {
    static const std::u32string from = U"àâêôûãõáéíóúçüñýÀÂÊÔÛÃÕÁÉÍÓÚÇÜÑÝ";
    static const std::u32string to = U"aaeouaoaeioucunyAAEOUAOAEIOUCUNY";
    return MapChars(text, from, to);
}

std::string CleanStr(std::string_view text) { return RemoveChars(text, "./-\\"); }

std::string TiraPontoeVirgula(std::string_view text) { return RemoveChars(text, ".,"); }

// Keeps ASCII digits only; every other byte, each byte of a multi-byte character included, is
// dropped.
std::string SoDeixaNumero(std::string_view text) {
    std::string out;
    for (char c : text)
        if (IsDigit(char32_t(c))) out += c;
    return out;
}

std::string MaskText(std::string_view value, std::string_view mask) {
    std::u32string m = Utf8ToU32(mask);
    // Fields: body;save literals;blank character. '\' escapes a ';'.
    std::u32string body;
    char32_t blank = U'_';
    size_t field = 0;
    // First pass splits the mask on ';' into the body, a second field that only advances the field
    // count here, and the blank: the character right after the second ';'.
    for (size_t i = 0; i < m.size(); ++i) {
        if (m[i] == U';') {
            ++field;
            if (field == 2 && i + 1 < m.size()) blank = m[i + 1];
            continue;
        }
        if (field > 0) continue;
        body += m[i];
        // An escaped character keeps its backslash so the second pass still reads it as a literal;
        // an escaped ';' therefore stays in the body.
        if (m[i] == U'\\' && i + 1 < m.size()) body += m[++i];
    }

    std::u32string v = Utf8ToU32(value), out;
    size_t vi = 0;
    enum { caseNone, caseUpper, caseLower } caseMode = caseNone;
    // A literal is always written, and it also consumes the next value character when that is the
    // same character, so "12345-678" and "12345678" both fill "00000\-000" alike.
    auto literal = [&](char32_t c) {
        out += c;
        if (vi < v.size() && v[vi] == c) ++vi;
    };
    // Example: value "1234" with mask "00000\-000;0;*" gives "1234*-***": four digits, a blank,
    // the escaped dash, then three blanks.
    for (size_t i = 0; i < body.size(); ++i) {
        char32_t c = body[i];
        if (c == U'\\' && i + 1 < body.size()) {
            literal(body[++i]);
        } else if (c == U'>') {
            if (i + 1 < body.size() && body[i + 1] == U'<') {
                caseMode = caseNone;
                ++i;
            } else {
                caseMode = caseUpper;
            }
        } else if (c == U'<') {
            caseMode = caseLower;
        } else if (c == U'!') {
        } else if (std::u32string_view(U"09#LlAaCc").find(c) != std::u32string_view::npos) {
            // Past the end of the value each placeholder shows the blank; continue skips the case
            // step.
            if (vi >= v.size()) {
                out += blank;
                continue;
            }
            // The character goes through UTF-8 because UpperCase and LowerCase work on strings.
            std::string ch = U32ToUtf8(std::u32string(1, v[vi++]));
            if (caseMode == caseUpper) ch = UpperCase(ch);
            else if (caseMode == caseLower) ch = LowerCase(ch);
            out += Utf8ToU32(ch);
        } else if (c == U':') {
            // The separators are single chars; the uint8_t cast keeps a byte above 0x7F positive,
            // so it becomes its Latin-1 code point instead of a huge char32_t.
            literal(char32_t(uint8_t(Settings().TimeSeparator)));
        } else if (c == U'/') {
            literal(char32_t(uint8_t(Settings().DateSeparator)));
        } else {
            literal(c);
        }
    }
    return U32ToUtf8(out);
}

std::string ConvertToCPFString(std::string_view text) {
    // A blank text returns before any conversion, so only non-blank texts reach StrToInt.
    if (Trim(text).empty()) return {};
    std::u32string s = Utf8ToU32(text);
    size_t n = s.size();
    auto part = [&](size_t fromRight, size_t len) {
        return n >= fromRight ? U32ToUtf8(s.substr(n - fromRight, len)) : std::string();
    };
    // Everything before the last twelve characters is the root: for "12345678000195" it is "12",
    // printed "012" by %.3d, then the slices "345", "678", "0001" and "95" are cut counting from
    // the right.
    std::string head = n > 12 ? U32ToUtf8(s.substr(0, n - 12)) : std::string();
    int root = StrToInt(head);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3d", root);
    return std::string(buf) + "." + part(12, 3) + "." + part(9, 3) + "/" + part(6, 4) + "-" + part(2, 2);
}

// ---- Money and numbers ----

std::string ClearStringValor(std::string_view text) {
    std::string s = Trim(text);
    if (s.empty()) s = "0";
    return RemoveChars(s, "$Rr. ");
}

Currency StrValorToCurr(std::string_view text) {
    // A text that does not read after clean-up gives Currency() instead of an exception.
    return TryStrToCurr(ClearStringValor(text), Settings()).value_or(Currency());
}

Currency AStrToCurr(std::string_view text) {
    if (text.empty()) return Currency();
    std::string s(text);
    if (size_t dot = s.find('.'); dot != std::string::npos) s[dot] = ',';
    return StrToCurr(s, Settings());
}

double Arredonda(double value, int decimals) {
    // NaN and infinities are returned untouched; their text forms "NAN" and "INF" are not read
    // back as numbers by StrToFloat.
    if (!std::isfinite(value)) return value;
    // Rounding happens on the text form: the value is taken at its shortest round-trip decimal and
    // rounded half away from zero, so Arredonda(2.675, 2) is 2.68. Precision 18 keeps the fixed
    // form from falling back to general notation for integer parts up to 18 digits.
    return StrToFloat(FloatToStrF(value, TFloatFormat::ffFixed, 18, decimals, Settings()), Settings());
}

std::string FmtValor(Currency value) {
    // A copy, so the shared Brazil settings keep their own separators.
    TFormatSettings fs = Settings();
    fs.DecimalSeparator = '.';
    fs.ThousandSeparator = ',';
    return CurrToStr(value, fs);
}

std::string FmtValorDC(Currency value, bool withSymbol, bool withDebitCredit) {
    std::string suffix;
    if (withDebitCredit) {
        // The mark is chosen from the signed value before it is made positive; zero gets no mark.
        if (value.Raw < 0) suffix = " C";
        else if (value.Raw > 0) suffix = " D";
        // Negating INT64_MIN would overflow, so it is taken as INT64_MAX.
        if (value.Raw < 0) value = Currency::FromRaw(value.Raw == INT64_MIN ? INT64_MAX : -value.Raw);
    }
    auto form = withSymbol ? TFloatFormat::ffCurrency : TFloatFormat::ffFixed;
    return CurrToStrF(value, form, 2, Settings()) + suffix;
}

// ---- SQL literals and keys ----

int Getcod(std::optional<int64_t> field) { return field ? int(*field) : -1; }

int GetcodDBX(std::optional<int64_t> value) { return Getcod(value); }

std::string FmtCod(int64_t code) { return code < 0 ? "null" : std::to_string(code); }

std::string FmtCodField(std::optional<int64_t> value) { return value ? std::to_string(*value) : "NULL"; }

std::string FmtGroupCod(int group, int code) {
    char buf[32];
    // %.3d pads the code to three digits: group 2 and code 5 give "2.005"; codes above 999 print
    // whole.
    std::snprintf(buf, sizeof buf, "%d.%.3d", group, code);
    return buf;
}

std::string DataDB(std::string_view text) { return ReplaceAll(text, "/", "."); }

std::string FmtData(double date) {
    // 01/01/0001 .. 31/12/9999
    if (!std::isfinite(date) || date < -693593 || date >= 2958466) return {};
    return "'" + FormatDateTime("dd'.'MM'.'yyyy", date, Settings()) + "'";
}

std::string FmtTextFromDB(std::string_view text) { return UpperCase(text) == "NULL" ? std::string() : std::string(text); }

// Only the blank test uses the trimmed copy; a non-blank text is quoted as given, blanks included.
std::string FmtTextToDB(std::string_view text) { return Trim(text).empty() ? "null" : QuotedStr(text); }

// ---- System ----

std::string NomeComputador() {
    char exe[4096];
    // readlink does not terminate its output, hence the byte kept free and the '\0' written at
    // exe[n].
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    struct statvfs st{};
    // If the program path cannot be read, or statvfs fails on it, the root filesystem's id is
    // used.
    if (n <= 0 || (exe[n] = '\0', ::statvfs(exe, &st)) != 0) ::statvfs("/", &st);
    uint64_t id = uint64_t(st.f_fsid);
    char buf[16];
    // The 64-bit filesystem id is folded to 32 bits by XOR of its two halves, then printed as
    // eight hex digits.
    std::snprintf(buf, sizeof buf, "%08X", unsigned(uint32_t(id) ^ uint32_t(id >> 32)));
    return buf;
}

std::vector<std::string> GetFileList(std::string_view mask, bool withPath) {
    std::string m(mask);
    size_t slash = m.rfind('/');
    // The folder keeps its trailing '/', so folder + name is a usable path; a mask without '/'
    // searches the current directory.
    std::string folder = slash == std::string::npos ? std::string() : m.substr(0, slash + 1);
    std::string pattern = slash == std::string::npos ? m : m.substr(slash + 1);
    // fnmatch would require a literal dot for "*.*", so that mask is widened to every name.
    if (pattern == "*.*") pattern = "*";
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        // Names starting with '.' are skipped, which drops ".", ".." and hidden files; fnmatch
        // returns 0 only on a match.
        if (name.empty() || name[0] == '.' || ::fnmatch(pattern.c_str(), name.c_str(), 0) != 0) continue;
        struct stat st;
        // stat follows symbolic links, so a link to a regular file is listed while directories are
        // left out.
        if (::stat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(withPath ? folder + name : name);
    }
    ::closedir(dir);
    // readdir order is unspecified, hence the byte-wise sort.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace kv
