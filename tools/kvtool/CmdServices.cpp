// kvtool sha1 / compress / decompress: digests and zlib files for publishers.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "KvToolCommands.hpp"
#include "services/CompactDescompact.hpp"
#include "services/HashSHA1_4.hpp"

namespace kvtool {
namespace {

// Requires exactly 40 hexadecimal digits, in either case. A "0x" prefix or surrounding whitespace
// is rejected.
bool IsHexDigest(const std::string& s) {
    return s.size() == 40 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

std::string Lower(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int Sha1(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return Fail("usage: kvtool sha1 FILE [EXPECTED_DIGEST]");
    // The digest is validated before the file is opened, so a malformed digest fails without
    // reading any data.
    if (args.size() == 2 && !IsHexDigest(args[1]))
        return Fail("not a SHA-1 digest (40 hexadecimal digits): '" + args[1] + "'");
    const std::string& name = args[0];
    // "-" hashes standard input, and the read loop below never closes that descriptor.
    int fd = name == "-" ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(name + ": " + std::strerror(errno));
    struct stat st;
    // A directory can be opened read-only, so it is refused here by its mode rather than failing
    // later in read.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return Fail(name + ": " + std::strerror(EISDIR));
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // A 1 MiB buffer hashes the input in chunks, so the input's size is not limited by memory.
    std::vector<char> buf(1 << 20);
    kv::TSHA1Context ctx;
    kv::SHA1Init(ctx);
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR) continue;
            int err = errno;
            if (fd != STDIN_FILENO) ::close(fd);
            return Fail(name + ": " + std::strerror(err));
        }
        kv::SHA1Update(ctx, buf.data(), size_t(n));
    }
    if (fd != STDIN_FILENO) ::close(fd);
    kv::TSHA1Digest digest;
    kv::SHA1Final(ctx, digest);
    std::string hex = kv::SHA1DigestToHexString(digest);
    // The expected digest is lowered before it is compared with hex, so an expected value in upper
    // case is still accepted.
    if (args.size() == 2 && Lower(args[1]) != hex)
        return Fail(name + ": digest mismatch: expected " + Lower(args[1]) + ", got " + hex);
    std::printf("%s\n", hex.c_str());
    return 0;
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += '\\', out += char(c);
        else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else out += char(c);
    }
    return out + "\"";
}

int Report(const std::string& in, const std::string& out) {
    // Zero-initialised, so a size that stat cannot read is printed as 0.
    struct stat a{}, b{};
    ::stat(in.c_str(), &a);
    ::stat(out.c_str(), &b);
    std::printf("{\"input\":%s,\"output\":%s,\"input_bytes\":%lld,\"output_bytes\":%lld}\n", JsonString(in).c_str(),
                JsonString(out).c_str(), (long long)a.st_size, (long long)b.st_size);
    return 0;
}

int Compress(const std::vector<std::string>& args) {
    if (args.size() != 2) return Fail("usage: kvtool compress IN OUT");
    // Report runs only after CompactFile returns. An exception thrown there reaches main's
    // handler, and no report is printed.
    kv::CompactFile(args[0], args[1]);
    return Report(args[0], args[1]);
}

int Decompress(const std::vector<std::string>& args) {
    if (args.size() != 2) return Fail("usage: kvtool decompress IN OUT");
    kv::DescompactFile(args[0], args[1]);
    return Report(args[0], args[1]);
}

const TCommandRegistrar sha1Command({"sha1", "sha1 FILE [DIGEST]           SHA-1 of a file ('-' for stdin); with DIGEST, fails unless it matches", Sha1});
const TCommandRegistrar compressCommand({"compress", "compress IN OUT              zlib-compress a file (level 9)", Compress});
const TCommandRegistrar decompressCommand({"decompress", "decompress IN OUT            decompress a zlib file", Decompress});

} // namespace
} // namespace kvtool
