/*
 * Parses a decompressed .mf bundle into entries without copying its data. TReader walks the bytes
 * with a bounds-checked cursor. Utf16ToUtf8 turns each entry's UTF-16LE name into UTF-8.
 * ReadMfBundle confines each name and keeps each entry's data as a view into the caller's bytes,
 * so the entries are valid only while those bytes live. An overrun, a malformed name or a trailing
 * byte raises before any entry is returned.
 */
#include "updater/MfBundle.hpp"

#include <cstdint>

#include "base/KvException.hpp"
#include "services/ConfinedPath.hpp"

namespace kv {

namespace {

class TReader {
public:
    explicit TReader(std::string_view AData) : fData(AData) {}

    uint32_t U32(const char* AWhat) {
        std::string_view b = Bytes(4, AWhat);
        return uint32_t(uint8_t(b[0])) | uint32_t(uint8_t(b[1])) << 8 | uint32_t(uint8_t(b[2])) << 16 |
               uint32_t(uint8_t(b[3])) << 24;
    }
    std::string_view Bytes(uint64_t ACount, const char* AWhat) {
        // The check compares against the bytes that remain, not fPos + ACount, so it cannot
        // overflow. Because fPos never passes the size, the subtraction cannot underflow either.
        // For example, a length of 0xFFFFFFFF with 10 bytes left throws instead of wrapping.
        if (ACount > fData.size() - fPos)
            throw Exception(std::string("Pacote .mf inválido: ") + AWhat + " além do fim do arquivo");
        std::string_view b = fData.substr(fPos, size_t(ACount));
        fPos += size_t(ACount);
        return b;
    }
    bool AtEnd() const { return fPos == fData.size(); }

private:
    std::string_view fData;
    size_t fPos = 0;
};

// UTF-16LE (with surrogate pairs) to UTF-8.
std::string Utf16ToUtf8(std::string_view AUtf16) {
    if (AUtf16.size() % 2) throw Exception("Pacote .mf inválido: nome com número ímpar de bytes");
    std::string out;
    for (size_t i = 0; i < AUtf16.size(); i += 2) {
        uint32_t c = uint8_t(AUtf16[i]) | uint32_t(uint8_t(AUtf16[i + 1])) << 8;
        // A high surrogate joins the next unit only when that unit is a low surrogate. For
        // example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which
        // takes the four-byte branch.
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < AUtf16.size()) {
            uint32_t lo = uint8_t(AUtf16[i + 2]) | uint32_t(uint8_t(AUtf16[i + 3])) << 8;
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        // An unpaired high surrogate, or a low surrogate with no high one before it, is still in
        // D800–DFFF here and is refused.
        if (c >= 0xD800 && c <= 0xDFFF) throw Exception("Pacote .mf inválido: nome UTF-16 malformado");
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18), out += char(0x80 | (c >> 12 & 0x3F)), out += char(0x80 | (c >> 6 & 0x3F)),
                out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

std::vector<TMfEntry> ReadMfBundle(std::string_view ABundle) {
    TReader r(ABundle);
    uint32_t count = r.U32("contagem");
    std::vector<TMfEntry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name = Utf16ToUtf8(r.Bytes(r.U32("tamanho do nome"), "nome"));
        // A single leading separator is dropped so that the name reads as relative before it is
        // confined.
        if (!name.empty() && (name[0] == '\\' || name[0] == '/')) name.erase(0, 1);
        std::filesystem::path path = ConfinedPath(name, "Nome de arquivo do pacote .mf");
        // An entry whose confined path has no file name is refused.
        if (path.filename().empty()) throw Exception("Pacote .mf inválido: entrada sem nome de arquivo");
        // The data stays a view into ABundle, so no entry's bytes are copied.
        std::string_view data = r.Bytes(r.U32("tamanho dos dados"), "dados");
        entries.push_back({std::move(path), data});
    }
    // Bytes left after the counted entries mean the count disagrees with the content.
    if (!r.AtEnd()) throw Exception("Pacote .mf inválido: bytes após a última entrada");
    return entries;
}

} // namespace kv
