/*
 * Converts and compares UTF-8 text one code point at a time, without any locale. Next is the
 * shared decoder: on a malformed or truncated sequence it yields the lead byte as a Latin-1 code
 * point and advances one byte, so every loop keeps moving and nothing throws. AppendUtf8 is the
 * matching encoder used by every conversion that builds UTF-8. Case mapping covers ASCII and the
 * Latin-1 letters only, with an ASCII shortcut in each loop. Trimming treats every byte up to the
 * space, control characters included, as blank.
 */
#include "services/KvStrings.hpp"

#include <cstdint>

namespace kv {

namespace {
// Decodes one code point at s[i]; invalid bytes decode as themselves (Latin-1).
char32_t Next(std::string_view s, size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) { ++i; return b; }
    // The lead byte gives the sequence length: 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4; a
    // continuation byte, or 0xF8 and above, gives 0.
    int len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + size_t(len) > s.size()) { ++i; return b; }
    // Keeps only the lead byte's payload bits: 0x7F >> 2 is 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    char32_t c = b & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        auto cb = static_cast<unsigned char>(s[i + size_t(k)]);
        // A byte that is not 10xxxxxx inside the sequence rejects it; only the lead byte is
        // consumed, so the next byte is decoded afresh.
        if ((cb & 0xC0) != 0x80) { ++i; return b; }
        c = (c << 6) | (cb & 0x3F);
    }
    i += size_t(len);
    return c;
}

char32_t UpperCp(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    // Latin-1 small letters sit 32 above their capitals; 0xF7 is skipped because 0xD7, 32 below
    // it, is the multiplication sign. The capital of 0xFF lies outside Latin-1, at U+0178.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c == 0xFF) return 0x178;
    return c;
}

char32_t LowerCp(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    // 0xD7 is excluded for the same reason; nothing lowers to 0xFF, so U+0178 is left unchanged.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return c;
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
} // namespace

size_t Utf8Length(std::string_view s) {
    size_t n = 0;
    // Counts each byte that is not a continuation byte, so a malformed byte counts as one
    // character, as Next decodes it.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

std::string Utf8Left(std::string_view s, size_t n) {
    size_t i = 0;
    // A text shorter than n code points is returned whole.
    for (size_t k = 0; k < n && i < s.size(); ++k) Next(s, i);
    return std::string(s.substr(0, i));
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) out += char(c);
    else if (c < 0x800) { out += char(0xC0 | (c >> 6)); out += char(0x80 | (c & 0x3F)); }
    else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12)); out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18)); out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F));
    }
}

std::u32string Utf8ToU32(std::string_view s) {
    std::u32string r;
    // The byte count is an upper bound for the number of code points.
    r.reserve(s.size());
    for (size_t i = 0; i < s.size();) r += Next(s, i);
    return r;
}

std::string U32ToUtf8(std::u32string_view s) {
    std::string r;
    r.reserve(s.size());
    for (char32_t c : s) AppendUtf8(r, c);
    return r;
}

bool IsValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) { ++i; continue; }
        size_t before = i;
        char32_t c = Next(s, i);
        // Next advances only one byte for a rejected sequence; code points above U+10FFFF and
        // UTF-16 surrogates are refused as well.
        if (i == before + 1 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    }
    return true;
}

std::string Latin1ToUtf8(std::string_view s) {
    std::string r;
    // Each byte from 0x80 up becomes two bytes; the extra eighth is only an estimate for mostly
    // ASCII text.
    r.reserve(s.size() + s.size() / 8);
    for (unsigned char c : s) AppendUtf8(r, c);
    return r;
}

std::string Utf8ToLatin1(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t c = Next(s, i);
        r += c < 256 ? char(c) : '?';
    }
    return r;
}

std::string Utf8OrCp1252ToUtf8(std::string_view s) { return IsValidUtf8(s) ? std::string(s) : Cp1252ToUtf8(s); }

std::string Cp1252ToUtf8(std::string_view s) {
    static const char16_t k80[32] = {
        0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D, 0x017D, 0x8F,
        0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178};
    std::string r;
    r.reserve(s.size() + s.size() / 8);
    // Only 0x80 to 0x9F differ from Latin-1 and go through the table; every other byte is its own
    // code point.
    for (unsigned char c : s) AppendUtf8(r, c >= 0x80 && c < 0xA0 ? char32_t(k80[c - 0x80]) : char32_t(c));
    return r;
}

std::string UpperCase(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // ASCII bytes are mapped in place without decoding; anything else is decoded, mapped and
        // re-encoded, so a malformed byte comes out as its Latin-1 character in UTF-8.
        if (b < 0x80) { r += char(b >= 'a' && b <= 'z' ? b - 32 : b); ++i; continue; }
        AppendUtf8(r, UpperCp(Next(s, i)));
    }
    return r;
}

std::string LowerCase(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) { r += char(b >= 'A' && b <= 'Z' ? b + 32 : b); ++i; continue; }
        AppendUtf8(r, LowerCp(Next(s, i)));
    }
    return r;
}

bool SameText(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (ca < 0x80 && cb < 0x80) {
            // Two ASCII bytes match when equal, or when they differ only in bit 0x20 and are
            // letters; the letter test stops '@' from matching '`' and '[' from matching '{'.
            if (ca != cb && (ca | 0x20) != (cb | 0x20)) return false;
            if (ca != cb && !((ca | 0x20) >= 'a' && (ca | 0x20) <= 'z')) return false;
            ++i; ++j;
            continue;
        }
        // When either side is non-ASCII both are decoded and compared upper-cased, so 'é' matches
        // 'É'; each side advances by its own sequence length, hence two indices.
        if (UpperCp(Next(a, i)) != UpperCp(Next(b, j))) return false;
    }
    // A proper prefix is not equal: both texts must run out together.
    return i == a.size() && j == b.size();
}

bool StartsText(std::string_view prefix, std::string_view s) {
    return s.size() >= prefix.size() && SameText(prefix, s.substr(0, prefix.size()));
}

bool ContainsText(std::string_view s, std::string_view sub) {
    // Both texts are upper-cased whole, so each call makes two copies.
    return UpperCase(s).find(UpperCase(sub)) != std::string::npos;
}

std::string TrimLeft(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && IsBlank(s[b])) ++b;
    return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && IsBlank(s[e - 1])) --e;
    return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
    // An empty `from` would match at every position; the text is returned unchanged.
    if (from.empty()) return std::string(s);
    std::string r;
    r.reserve(s.size());
    size_t pos = 0;
    // The search resumes after each match, so matches never overlap and inserted text is never
    // rescanned: replacing "aa" in "aaa" gives one replacement.
    for (size_t f; (f = s.find(from, pos)) != std::string_view::npos; pos = f + from.size()) {
        r.append(s.substr(pos, f - pos));
        r.append(to);
    }
    r.append(s.substr(pos));
    return r;
}

std::string ReplaceAllText(std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(s);
    std::string r;
    size_t pos = 0;
    while (pos < s.size()) {
        // A window of from.size() bytes is compared at each byte position; where it does not
        // match, one byte is copied and the scan moves on.
        if (s.size() - pos >= from.size() && SameText(s.substr(pos, from.size()), from)) {
            r.append(to);
            pos += from.size();
        } else {
            r += s[pos++];
        }
    }
    return r;
}

std::vector<std::string> Split(std::string_view s, char sep) {
    std::vector<std::string> r;
    size_t pos = 0;
    for (size_t f; (f = s.find(sep, pos)) != std::string_view::npos; pos = f + 1) r.emplace_back(s.substr(pos, f - pos));
    // The part after the last separator is always pushed, so "" gives one empty item and "a,b,"
    // gives three items.
    r.emplace_back(s.substr(pos));
    return r;
}

std::string QuotedStr(std::string_view s) {
    std::string r = "'";
    for (char c : s) {
        r += c;
        // Each quote is doubled: it's becomes 'it''s'.
        if (c == '\'') r += '\'';
    }
    r += '\'';
    return r;
}

} // namespace kv
