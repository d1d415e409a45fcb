/*
 * Turns files in UTF-8, UTF-16 or Windows-1252 into UTF-8 bytes, either whole (ReadFileBytes, then
 * DecodeToUtf8) or streamed. TFileTextReader reads its first bytes in the constructor to settle
 * the encoding. Read then hands out text from FOut, and Fill refills FOut from blocks read into
 * FRaw. UTF-16 bytes that do not complete a unit or surrogate pair stay in FRaw for the next
 * block.
 */
#include "import/TextReader.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/KvException.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {

[[noreturn]] void FailFile(const std::string& fileName, int err) {
    throw Exception("Não foi possível ler o arquivo \"" + fileName + "\": " + std::strerror(err));
}

int OpenFile(const std::string& fileName) {
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) FailFile(fileName, errno);
    return fd;
}

// Decodes the whole UTF-16 units of in; returns the bytes consumed. With final,
// what is left (an odd byte, a lone high surrogate) becomes U+FFFD.
size_t DecodeUtf16(std::string_view in, bool bigEndian, bool final, std::string& out) {
    auto unit = [&](size_t i) -> char16_t {
        auto a = static_cast<unsigned char>(in[i]), b = static_cast<unsigned char>(in[i + 1]);
        return bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
    };
    size_t i = 0;
    while (i + 2 <= in.size()) {
        char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            // The low half of this high surrogate is not read yet. Unless final, decoding stops
            // here so the caller keeps these bytes for the next block.
            if (i + 4 > in.size()) {
                if (!final) return i;
                AppendUtf8(out, 0xFFFD);
                i += 2;
                continue;
            }
            char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                i += 4;
                continue;
            }
            // The high surrogate is not followed by a low one, so only this unit is replaced and
            // skipped; the next unit is decoded on its own.
            AppendUtf8(out, 0xFFFD);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
        i += 2;
    }
    if (final && i < in.size()) {
        AppendUtf8(out, 0xFFFD);
        i = in.size();
    }
    return i;
}

} // namespace

std::optional<TBOMInfo> DetectBOM(std::string_view b) {
    if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") return TBOMInfo{TTextEncoding::teUTF8, 3};
    if (b.size() >= 2 && b.substr(0, 2) == "\xFF\xFE") return TBOMInfo{TTextEncoding::teUTF16LE, 2};
    if (b.size() >= 2 && b.substr(0, 2) == "\xFE\xFF") return TBOMInfo{TTextEncoding::teUTF16BE, 2};
    return std::nullopt;
}

std::string DecodeToUtf8(std::string_view bytes, TTextEncoding encoding) {
    switch (encoding) {
    case TTextEncoding::teUTF8: return std::string(bytes);
    case TTextEncoding::teANSI: return Cp1252ToUtf8(bytes);
    case TTextEncoding::teUTF16LE:
    case TTextEncoding::teUTF16BE: {
        std::string out;
        // This is only a starting capacity; the string grows when units need more than one byte
        // each.
        out.reserve(bytes.size() / 2);
        DecodeUtf16(bytes, encoding == TTextEncoding::teUTF16BE, true, out);
        return out;
    }
    }
    // Reached only for a value outside the enumerators.
    return {};
}

std::string ReadFileBytes(const std::string& fileName) {
    int fd = OpenFile(fileName);
    std::string data;
    char block[65536];
    for (;;) {
        ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // errno is saved first, because close may change it.
            int err = errno;
            ::close(fd);
            FailFile(fileName, err);
        }
        if (n == 0) break;
        data.append(block, size_t(n));
    }
    ::close(fd);
    return data;
}

size_t TStringTextReader::Read(char* dst, size_t count) {
    size_t n = std::min(count, FText.size() - FPos);
    std::memcpy(dst, FText.data() + FPos, n);
    FPos += n;
    return n;
}

TFileTextReader::TFileTextReader(const std::string& fileName, std::optional<TTextEncoding> encoding,
                                 bool detectBOM, size_t bufferSize)
    : FFd(OpenFile(fileName)), FFileName(fileName), FBlockSize(bufferSize > 0 ? std::max<size_t>(bufferSize, 16) : 65536) {
    FEncoding = encoding.value_or(TTextEncoding::teUTF8);
    // Up to three bytes decide the mark; a shorter file simply has none.
    char head[3];
    size_t got = 0;
    while (got < 3) {
        size_t n = ReadRaw(head + got, 3 - got);
        if (n == 0) break;
        got += n;
    }
    std::string_view h(head, got);
    auto bom = DetectBOM(h);
    size_t skip = 0;
    // A mark is taken when detectBOM is set or when it matches the encoding already in use;
    // otherwise its bytes stay text. Bytes read past the mark are kept in FRaw. For example, a
    // UTF-16 mark leaves the first byte of the first unit there.
    if (bom && (detectBOM || bom->Encoding == FEncoding)) {
        FEncoding = bom->Encoding;
        skip = bom->Length;
    }
    FRaw.assign(h.substr(skip));
}

TFileTextReader::~TFileTextReader() {
    if (FFd >= 0) ::close(FFd);
}

size_t TFileTextReader::ReadRaw(char* dst, size_t count) {
    for (;;) {
        ssize_t n = ::read(FFd, dst, count);
        if (n >= 0) return size_t(n);
        if (errno != EINTR) FailFile(FFileName, errno);
    }
}

bool TFileTextReader::Fill() {
    FOut.clear();
    FOutPos = 0;
    while (FOut.empty()) {
        // There is no more text only when the file is exhausted and nothing undecoded remains.
        if (FRawEnd && FRaw.empty()) return false;
        size_t have = FRaw.size();
        if (!FRawEnd) {
            FRaw.resize(have + FBlockSize);
            size_t n = ReadRaw(FRaw.data() + have, FBlockSize);
            FRaw.resize(have + n);
            FRawEnd = n == 0;
        }
        if (FEncoding == TTextEncoding::teUTF8) {
            FOut.swap(FRaw);
            FRaw.clear();
        } else if (FEncoding == TTextEncoding::teANSI) {
            FOut = Cp1252ToUtf8(FRaw);
            FRaw.clear();
        } else {
            // At the end of the file final is true, so a leftover odd byte or lone surrogate
            // becomes U+FFFD and FRaw empties. Before that, an incomplete unit stays and the loop
            // reads another block.
            size_t used = DecodeUtf16(FRaw, FEncoding == TTextEncoding::teUTF16BE, FRawEnd, FOut);
            FRaw.erase(0, used);
        }
    }
    return true;
}

size_t TFileTextReader::Read(char* dst, size_t count) {
    // UTF-8 is handed on as read: once nothing is held back, straight into dst.
    if (FEncoding == TTextEncoding::teUTF8 && FOutPos >= FOut.size() && FRaw.empty()) {
        // A zero-byte read also returns 0, and it would otherwise mark the end of the file.
        if (FRawEnd || count == 0) return 0;
        size_t n = ReadRaw(dst, count);
        FRawEnd = n == 0;
        return n;
    }
    if (FOutPos >= FOut.size() && !Fill()) return 0;
    size_t n = std::min(count, FOut.size() - FOutPos);
    std::memcpy(dst, FOut.data() + FOutPos, n);
    FOutPos += n;
    return n;
}

} // namespace kv
