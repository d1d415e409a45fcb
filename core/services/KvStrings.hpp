#pragma once
// Text helpers over UTF-8 strings: lengths and cuts count code points.
#include <string>
#include <string_view>
#include <vector>

namespace kv {

size_t Utf8Length(std::string_view s);
// The first n code points.
std::string Utf8Left(std::string_view s, size_t n);
std::u32string Utf8ToU32(std::string_view s);
std::string U32ToUtf8(std::u32string_view s);
void AppendUtf8(std::string& out, char32_t c);
bool IsValidUtf8(std::string_view s);
// ISO-8859-1 bytes <-> UTF-8. Code points above 255 become '?'.
std::string Latin1ToUtf8(std::string_view s);
std::string Utf8ToLatin1(std::string_view s);
// Windows-1252 bytes to UTF-8.
std::string Cp1252ToUtf8(std::string_view s);
// Text written by another program, without a byte-order mark: its bytes when
// they are valid UTF-8, else read as Windows-1252.
std::string Utf8OrCp1252ToUtf8(std::string_view s);

// Upper/lower case for ASCII and the Latin-1 letters (accents kept).
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);
bool ContainsText(std::string_view s, std::string_view sub);

std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// Case-insensitive replace of every occurrence.
std::string ReplaceAllText(std::string_view s, std::string_view from, std::string_view to);
std::vector<std::string> Split(std::string_view s, char sep);
// SQL text literal: single quotes, inner quotes doubled.
std::string QuotedStr(std::string_view s);

} // namespace kv
