/*
 * Applies the keyed XOR scramble to strings, files and streams. Because the operation is its own
 * inverse, encryption and decryption share one Scramble. Files are read through ReadFile and
 * written through WriteFileAtomic, and EncryptFile first rewrites every line end as CR LF.
 */
#include "services/CryptDecrypt.hpp"

#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>

#include "base/KvException.hpp"
#include "services/KvFiles.hpp"

namespace kv {

namespace {
const char* const kFileMissing = "Arquivo não existe";

std::string Scramble(std::string_view bytes, uint32_t key) {
    std::string out(bytes.size(), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        out[i] = char(uint8_t(bytes[i]) ^ uint8_t(key >> 8));
        // The key's low 6 bits pick a multiplier from 1 to 64, and wrap-around at 2^32 is part of
        // the format; for example, key 0 XORs the first byte with 0, then becomes 0x9E37, so the
        // next byte is XORed with 0x9E.
        key += ((key & 0x3Fu) + 1u) * 0x9E37u;
    }
    return out;
}
} // namespace

std::string EncryptString(std::string_view bytes, uint32_t key) { return Scramble(bytes, key); }
std::string DecryptString(std::string_view bytes, uint32_t key) { return Scramble(bytes, key); }

void EncryptFile(const std::string& fileName, std::ostream& target, uint32_t key) {
    if (!FileExists(fileName)) throw Exception(kFileMissing);
    std::string data = ReadFile(fileName), text;
    text.reserve(data.size() + data.size() / 16 + 2);
    // Line ends CR LF, LF or CR; the last line gets one even without it.
    for (size_t i = 0; i < data.size();) {
        size_t end = data.find_first_of("\r\n", i);
        if (end == std::string::npos) end = data.size();
        text.append(data, i, end - i);
        text += "\r\n";
        i = end + 1;
        // A CR directly followed by LF is one line end, so "a\r\nb" becomes "a\r\nb\r\n" with no
        // empty line between.
        if (end < data.size() && data[end] == '\r' && i < data.size() && data[i] == '\n') ++i;
    }
    std::string out = Scramble(text, key);
    target.write(out.data(), std::streamsize(out.size()));
}

void DecryptFile(const std::string& fileName, std::iostream& target, uint32_t key) {
    if (!FileExists(fileName)) throw Exception(kFileMissing);
    std::string out = Scramble(ReadFile(fileName), key);
    target.write(out.data(), std::streamsize(out.size()));
    target.seekg(0);
    target.seekp(0);
}

void EncryptStream(std::istream& source, const std::string& fileName, uint32_t key) {
    // clear() resets the flags left by earlier reads, so the rewind to 0 is not ignored.
    source.clear();
    source.seekg(0);
    std::ostringstream all;
    all << source.rdbuf();
    std::string out = Scramble(all.str(), key);
    WriteFileAtomic(fileName, out);
}

} // namespace kv
