#pragma once
// Text sources of the import readers: files in UTF-8, UTF-16 or Windows-1252
// handed on as UTF-8 bytes, whole or block by block.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

enum class TTextEncoding { teUTF8, teUTF16LE, teUTF16BE, teANSI };

struct TBOMInfo {
    TTextEncoding Encoding;
    size_t Length;
};

// The encoding named by a byte-order mark at the start of bytes, if any.
std::optional<TBOMInfo> DetectBOM(std::string_view bytes);

// Whole-buffer decoding to UTF-8 (a byte-order mark is not removed here).
// Unpaired UTF-16 surrogates and a trailing odd byte become U+FFFD.
std::string DecodeToUtf8(std::string_view bytes, TTextEncoding encoding);

// Reads a whole file; throws kv::Exception naming the file when it cannot be read.
std::string ReadFileBytes(const std::string& fileName);

// A forward-only source of UTF-8 bytes.
class TTextReader {
public:
    virtual ~TTextReader() = default;
    // Up to count bytes into dst; 0 only at the end of the source.
    virtual size_t Read(char* dst, size_t count) = 0;
};

class TStringTextReader final : public TTextReader {
public:
    explicit TStringTextReader(std::string text) : FText(std::move(text)) {}
    size_t Read(char* dst, size_t count) override;

private:
    std::string FText;
    size_t FPos = 0;
};

// A file decoded block by block. Without an encoding the file is UTF-8; with
// detectBOM a byte-order mark chooses the encoding; the mark of the encoding
// in use is never part of the text.
class TFileTextReader final : public TTextReader {
public:
    TFileTextReader(const std::string& fileName, std::optional<TTextEncoding> encoding, bool detectBOM,
                    size_t bufferSize);
    ~TFileTextReader() override;
    TFileTextReader(const TFileTextReader&) = delete;
    TFileTextReader& operator=(const TFileTextReader&) = delete;
    size_t Read(char* dst, size_t count) override;

private:
    bool Fill();
    size_t ReadRaw(char* dst, size_t count);

    int FFd = -1;
    std::string FFileName;
    TTextEncoding FEncoding = TTextEncoding::teUTF8;
    std::string FRaw;     // undecoded bytes (a partial UTF-16 unit or pair carried over)
    std::string FOut;     // decoded UTF-8 not yet handed out
    size_t FOutPos = 0;
    size_t FBlockSize;
    bool FRawEnd = false;
};

} // namespace kv
