/*
 * Shared steps of the statement readers. CreateFromFile picks the OFC or OFX reader by file
 * extension. A reader's Execute turns the file into XML through AdapterToXMLPattern, where
 * GetUtilText decodes the bytes and normalises line ends and CloseTags supplies the end tags that
 * SGML-style files leave out. It then loads the result with LoadDocument and converts values with
 * OFDateToDate and ReadAmount. SetStatements keeps the statements and copies the first one into
 * the reader's own fields.
 */
#include "import/OFReader.hpp"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "base/KvException.hpp"
#include "import/OFCReader.hpp"
#include "import/OFXReader.hpp"
#include "import/TextReader.hpp"
#include "import/XmlBinding.hpp"
#include "services/KvDateUtils.hpp"
#include "services/KvFormatSettings.hpp"
#include "services/KvNumberFormat.hpp"
#include "services/KvStrings.hpp"

namespace kv {

std::unique_ptr<TCustomOFReader> TCustomOFReader::CreateFromFile(const std::string& AFilename) {
    // The extension is compared in lower case, so .OFX and .ofx both give TOFXReader; any other
    // extension throws before a reader is made.
    std::string ext = LowerCase(std::filesystem::path(AFilename).extension().string());
    std::unique_ptr<TCustomOFReader> reader;
    if (ext == ".ofc") reader = std::make_unique<TOFCReader>();
    else if (ext == ".ofx") reader = std::make_unique<TOFXReader>();
    else throw Exception("O formato do arquivo é inválido");
    reader->SetFilename(AFilename);
    return reader;
}

std::string TCustomOFReader::GetUtilText(const std::string& AFile) {
    std::string bytes = ReadFileBytes(AFile);
    auto bom = DetectBOM(bytes);
    // A byte-order mark decides the encoding and is dropped; without one, the helper takes the
    // bytes as UTF-8 or CP1252.
    std::string text = bom ? DecodeToUtf8(std::string_view(bytes).substr(bom->Length), bom->Encoding)
                           : Utf8OrCp1252ToUtf8(bytes);
    // Everything before the first '<', such as a header block, is dropped; text with no '<' gives
    // an empty result.
    size_t first = text.find('<');
    if (first == std::string::npos) return {};
    // Lines joined with CR LF, whatever ended them in the file.
    std::string out;
    out.reserve(text.size() - first + text.size() / 16);
    for (size_t i = first; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            // CR LF counts as one line end, so a lone CR, a lone LF and CR LF each become a single
            // CR LF.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::string TCustomOFReader::AdapterToXMLPattern(const std::string& AFile) { return CloseTags(GetUtilText(AFile)); }

namespace {
std::string_view TagName(std::string_view tag) { return tag.substr(0, tag.find_first_of(" \t\r\n")); }
} // namespace

std::string TCustomOFReader::CloseTags(std::string_view t) {
    // Elements that hold others carry end tags; SGML leaves need none, and an
    // empty one is known by its name never being closed in the text.
    std::unordered_set<std::string_view> closedSomewhere;
    // End tags are gathered over the whole text first, because whether an element is a leaf
    // depends on end tags that may come later.
    for (size_t p = t.find("</"); p != std::string_view::npos; p = t.find("</", p + 2))
        closedSomewhere.insert(TagName(t.substr(p + 2, std::min(t.find('>', p), t.size()) - p - 2)));

    struct TOpen {
        std::string_view Name;
        bool Leaf;
    };
    std::vector<TOpen> open;
    std::string out;
    out.reserve(t.size() + t.size() / 4);
    auto closeTop = [&] {
        out += "</";
        out += open.back().Name;
        out += '>';
        open.pop_back();
    };
    size_t i = t.find('<');
    while (i < t.size()) {
        ++i; // the '<'
        bool closing = i < t.size() && t[i] == '/';
        if (closing) ++i;
        size_t gt = std::min(t.find('>', i), t.size());
        std::string_view tag = t.substr(i, gt - i);
        // The element name without attributes: an end tag carries only that.
        std::string_view name = TagName(tag);
        // A leaf ends where the next tag begins, unless that tag is its own end tag.
        if (!open.empty() && open.back().Leaf && (!closing || name != open.back().Name)) closeTop();
        bool pushed = false;
        if (closing) {
            // An end tag with no open element of that name is copied as it stands, and nothing is
            // popped.
            auto at = std::find_if(open.rbegin(), open.rend(), [&](const TOpen& o) { return o.Name == name; });
            if (at != open.rend()) {
                // Elements still open inside it end first.
                while (open.back().Name != name) closeTop();
                open.pop_back();
            }
            out += "</";
        } else {
            // Declarations, processing instructions and empty-element tags hold nothing.
            pushed = !tag.empty() && tag.front() != '?' && tag.front() != '!' && tag.back() != '/';
            if (pushed) open.push_back({name, !closedSomewhere.contains(name)});
            out += '<';
        }
        out += tag;
        out += '>';
        // Only spaces after '>' are skipped here; tabs and line ends are left out by the copy
        // below.
        i = gt < t.size() ? gt + 1 : gt;
        while (i < t.size() && t[i] == ' ') ++i;

        size_t lt = std::min(t.find('<', i), t.size());
        size_t contentStart = out.size();
        for (size_t k = i; k < lt; ++k)
            if (t[k] != '\t' && t[k] != '\n' && t[k] != '\r') out += t[k];
        // Trimmed of blanks and control characters at both ends.
        size_t b = contentStart;
        while (b < out.size() && static_cast<unsigned char>(out[b]) <= ' ') ++b;
        size_t e = out.size();
        while (e > b && static_cast<unsigned char>(out[e - 1]) <= ' ') --e;
        out.erase(e);
        out.erase(contentStart, b - contentStart);
        // An element with text after its start tag is closed at the next tag unless that tag is
        // its own end tag, even if the same name is closed elsewhere.
        if (pushed && out.size() > contentStart) open.back().Leaf = true;
        i = lt;
    }
    while (!open.empty()) closeTop();
    return out;
}

namespace {

// An integer of the whole text, else 0.
int IntOrZero(std::string_view s) {
    auto v = TryStrToInt64(s);
    // Text out of int range also gives 0.
    return v && *v >= INT32_MIN && *v <= INT32_MAX ? int(*v) : 0;
}

// Statement amounts: '.' decimal, no thousands separator.
const TFormatSettings& StatementNumbers() {
    static const TFormatSettings fs = [] {
        TFormatSettings f = TFormatSettings::Brazil();
        f.DecimalSeparator = '.';
        f.ThousandSeparator = ',';
        return f;
    }();
    return fs;
}

} // namespace

TDate TCustomOFReader::OFDateToDate(std::string_view text) {
    // Parts past the end of the text are empty and give 0, so text shorter than eight characters
    // yields no valid date.
    auto part = [&](size_t from, size_t n) { return from < text.size() ? text.substr(from, n) : std::string_view(); };
    // Year, month and day are read from the first four, next two and next two characters, and
    // anything after them is ignored; an impossible date gives TDate(0.0).
    auto d = TryEncodeDate(IntOrZero(part(0, 4)), IntOrZero(part(4, 2)), IntOrZero(part(6, 2)));
    return TDate(d.value_or(0.0));
}

std::optional<Currency> TCustomOFReader::OFCurrToCurr(std::string_view text) {
    // Some banks write the decimal comma of their country: 150,25.
    if (text.find('.') == std::string_view::npos && std::count(text.begin(), text.end(), ',') == 1) {
        std::string dotted(text);
        dotted[dotted.find(',')] = '.';
        return TryStrToCurr(dotted, StatementNumbers());
    }
    // A comma alongside a dot, or more than one comma, gives no value: 1,234.56 and 1,2,3 are both
    // refused.
    if (text.find(',') != std::string_view::npos) return std::nullopt;
    return TryStrToCurr(text, StatementNumbers());
}

Currency TCustomOFReader::ReadAmount(std::string_view text, const std::string& where) {
    // Blank or whitespace-only text is a default Currency, not an error.
    if (Trim(text).empty()) return Currency();
    if (auto c = OFCurrToCurr(text)) return *c;
    // where completes the message, for example na transação 3 (FITID x).
    throw Exception("Valor inválido \"" + std::string(text) + "\" " + where);
}

std::string TCustomOFReader::TransactionPlace(size_t index, const std::string& fitid) {
    // Positions are counted from 1, so index 0 reads na transação 1.
    std::string where = "na transação " + std::to_string(index + 1);
    if (!fitid.empty()) where += " (FITID " + fitid + ")";
    return where;
}

void TCustomOFReader::SetStatements(std::vector<TOFStatement> statements) {
    fStatements = std::move(statements);
    // first is a copy, so moving out of it leaves fStatements intact; with no statements, the
    // fields take a default statement's values.
    TOFStatement first = fStatements.empty() ? TOFStatement() : fStatements.front();
    fBankId = std::move(first.BankId);
    fAccountId = std::move(first.AccountId);
    fInitialDate = first.InitialDate;
    fFinalDate = first.FinalDate;
    fFinalBalance = first.FinalBalance;
    fBalanceDate = first.BalanceDate;
    fItems = std::move(first.Items);
}

namespace xmlbind {
void LoadDocument(pugi::xml_document& doc, const std::string& text) {
    // UTF-8 is stated because GetUtilText has already converted the text to it.
    pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r)
        throw Exception(std::string("XML inválido: ") + r.description() + " (posição " + std::to_string(r.offset) + ")");
}
} // namespace xmlbind

} // namespace kv
