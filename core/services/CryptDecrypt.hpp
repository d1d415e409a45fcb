#pragma once
// A keyed byte scrambler for stored settings (not a cipher: it hides text from
// casual reading only). Scrambling and unscrambling are the same operation.
// Stored format: each byte is XORed with bits 8..15 of a 32-bit running key,
// which then advances by ((key & 0x3F) + 1) * 0x9E37. Never change the rule.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace kv {

std::string EncryptString(std::string_view bytes, uint32_t key);
std::string DecryptString(std::string_view bytes, uint32_t key);

// Reads the text file line by line, ends each line with CR LF, scrambles the
// whole text and writes it to the stream. "Arquivo não existe" when missing.
void EncryptFile(const std::string& fileName, std::ostream& target, uint32_t key);
// Unscrambles the whole file into the stream and positions it at 0.
// "Arquivo não existe" when the file is missing.
void DecryptFile(const std::string& fileName, std::iostream& target, uint32_t key);
// Scrambles the whole stream (from position 0) into a new file. The key is the
// caller's setting: the system keeps no built-in key.
void EncryptStream(std::istream& source, const std::string& fileName, uint32_t key);

} // namespace kv
