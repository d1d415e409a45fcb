/*
 * Wraps zlib deflate and inflate in chunked loops between an istream and an ostream, and builds
 * the stream, file and in-memory forms on top of them. Deflate and Inflate each own their z_stream
 * and end it on both the normal path and the throwing path. The file forms send output through
 * WriteFileAtomic's callback. The in-memory forms wrap strings in string streams and call the same
 * two loops.
 */
#include "services/CompactDescompact.hpp"

#include <cstdint>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>
#include <zlib.h>

#include "base/KvException.hpp"
#include "services/KvFiles.hpp"

namespace kv {

namespace {
constexpr size_t kChunk = 64 * 1024;

// Uses zlib's own message from the stream when it set one, and otherwise the generic text for the
// return code.
Exception ZlibError(const z_stream& z, int rc) {
    return Exception(std::string("Dados compactados inválidos: ") + (z.msg ? z.msg : zError(rc)));
}

void Deflate(std::istream& source, std::ostream& target) {
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw Exception("Falha ao iniciar o compactador");
    std::vector<char> in(kChunk), out(kChunk);
    int rc = Z_OK;
    try {
        bool end = false;
        while (!end) {
            source.read(in.data(), std::streamsize(in.size()));
            z.next_in = reinterpret_cast<Bytef*>(in.data());
            z.avail_in = uInt(source.gcount());
            // A short read marks the last chunk; a source whose size is an exact multiple of 64
            // KiB ends with one more read of 0 bytes, which still sends Z_FINISH.
            end = source.gcount() < std::streamsize(in.size());
            // Deflate is called again while it fills the whole out buffer, because a full buffer
            // means more output may be pending.
            do {
                z.next_out = reinterpret_cast<Bytef*>(out.data());
                z.avail_out = uInt(out.size());
                rc = deflate(&z, end ? Z_FINISH : Z_NO_FLUSH);
                target.write(out.data(), std::streamsize(out.size() - z.avail_out));
            } while (z.avail_out == 0);
        }
        if (source.bad() || !target) throw Exception("Erro de leitura ou gravação ao compactar");
    } catch (...) {
        deflateEnd(&z);
        throw;
    }
    deflateEnd(&z);
    // Only Z_STREAM_END after Z_FINISH means the stream was completed; any other final code is a
    // failure.
    if (rc != Z_STREAM_END) throw Exception("Falha ao compactar");
}

void Inflate(std::istream& source, std::ostream& target, size_t maxSize = SIZE_MAX) {
    size_t written = 0;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw Exception("Falha ao iniciar o descompactador");
    std::vector<char> in(kChunk), out(kChunk);
    int rc = Z_OK;
    try {
        while (rc != Z_STREAM_END) {
            source.read(in.data(), std::streamsize(in.size()));
            z.next_in = reinterpret_cast<Bytef*>(in.data());
            z.avail_in = uInt(source.gcount());
            // Input ran out before Z_STREAM_END was reached, so the data is truncated.
            if (z.avail_in == 0) throw Exception("Dados compactados incompletos");
            do {
                z.next_out = reinterpret_cast<Bytef*>(out.data());
                z.avail_out = uInt(out.size());
                rc = inflate(&z, Z_NO_FLUSH);
                // Z_BUF_ERROR only means no progress was possible with the current buffers, so the
                // loop reads more input instead of failing.
                if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw ZlibError(z, rc);
                written += out.size() - z.avail_out;
                // The limit is checked before the write, so the target never receives more than
                // maxSize bytes in total.
                if (written > maxSize)
                    throw Exception("Dados descompactados excedem " + std::to_string(maxSize) + " bytes");
                target.write(out.data(), std::streamsize(out.size() - z.avail_out));
            } while (rc != Z_STREAM_END && z.avail_out == 0);
        }
        if (!target) throw Exception("Erro de gravação ao descompactar");
    } catch (...) {
        inflateEnd(&z);
        throw;
    }
    inflateEnd(&z);
}

std::ifstream OpenInput(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Exception("Não foi possível abrir o arquivo " + file);
    return in;
}
} // namespace

void CompactToStream(std::istream& source, std::ostream& target) {
    // clear() resets the state flags left by earlier reads, so the rewind to 0 can take effect.
    source.clear();
    source.seekg(0);
    Deflate(source, target);
}

void DescompactToStream(std::istream& source, std::iostream& target) {
    Inflate(source, target);
    target.seekg(0);
    target.seekp(0);
}

void CompactFile(const std::string& sourceFile, const std::string& targetFile) {
    auto in = OpenInput(sourceFile);
    CompactToFile(in, targetFile);
}

void CompactToFile(std::istream& source, const std::string& targetFile) {
    // CompactToStream rewinds the source first, so the whole source is compressed whatever its
    // current position.
    WriteFileAtomic(targetFile, [&](std::ostream& out) { CompactToStream(source, out); });
}

void DescompactStreamToFile(std::istream& source, const std::string& targetFile) {
    // Calls Inflate directly, because the callback's stream is an ostream and no rewind is needed.
    WriteFileAtomic(targetFile, [&](std::ostream& out) { Inflate(source, out); });
}

void DescompactFileToStream(const std::string& sourceFile, std::iostream& target) {
    auto in = OpenInput(sourceFile);
    DescompactToStream(in, target);
}

void DescompactFile(const std::string& sourceFile, const std::string& targetFile) {
    auto in = OpenInput(sourceFile);
    DescompactStreamToFile(in, targetFile);
}

std::string CompactBytes(std::string_view data) {
    std::istringstream in{std::string(data)};
    std::ostringstream out;
    Deflate(in, out);
    // Calling str() on the moved stream takes its buffer instead of copying it.
    return std::move(out).str();
}

// With no limit, the whole output is held in memory.
std::string DescompactBytes(std::string_view data) { return DescompactBytes(data, SIZE_MAX); }

std::string DescompactBytes(std::string_view data, size_t maxSize) {
    std::istringstream in{std::string(data)};
    std::ostringstream out;
    Inflate(in, out, maxSize);
    return std::move(out).str();
}

} // namespace kv
