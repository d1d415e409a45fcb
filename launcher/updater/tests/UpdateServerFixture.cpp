/*
 * Starts a local FTP server for update tests and lays out published packages in the folder it
 * serves. TFtpTestServer creates the root and, for TLS, first makes a self-signed certificate with
 * openssl. It then spawns a Python script on that root, passes it two account passwords through
 * its environment, and reads the port the script reports on stdout. The destructor stops and reaps
 * the child, and Settings() turns the stored host, port, certificate and passwords into client
 * settings. TPublisher writes compressed item files, a compressed XML description and its
 * signature under an application folder, and MfBundleOf builds a length-prefixed bundle from name
 * and data pairs.
 */
#include "UpdateServerFixture.hpp"

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

#include "dataobjects/PackageRecords.hpp"
#include "dataobjects/SharedRecords.hpp"
#include "process/ProcessRunner.hpp"
#include "services/CompactDescompact.hpp"
#include "services/KvFiles.hpp"
#include "updater/PackageTrust.hpp"

extern char** environ;

namespace kvtest {

namespace fs = std::filesystem;

namespace {

// Each call gives sixteen characters, each picked from the 32-character alphabet by rd() modulo
// 32, so the two accounts of a server get independent passwords.
std::string RandomPassword() {
    std::random_device rd;
    std::string s;
    for (int i = 0; i < 16; ++i) s += "abcdefghijkmnpqrstuvwxyz23456789"[rd() % 32];
    return s;
}

// A tool run to its end, its output unread: true when it succeeded.
bool Run(const std::string& AProgram, std::vector<std::string> AArgs) {
    // Only the exit status counts; the tool's stdout is discarded.
    kv::TProcessRunner r;
    r.Program = AProgram;
    r.Args = std::move(AArgs);
    r.DiscardStdOut = true;
    return r.Run().Succeeded();
}

} // namespace

TFtpTestServer::TFtpTestServer(fs::path ARoot, bool ATls)
    : fRoot(std::move(ARoot)), fPassword1(RandomPassword()), fPassword2(RandomPassword()), fTls(ATls) {
    fs::create_directories(fRoot);
    std::vector<std::string> args{"/usr/bin/python3", KV_FTP_SERVER_SCRIPT, fRoot.string()};
    if (ATls) {
        // The certificate and key sit beside the root, outside the served tree: a root "/tmp/ftp"
        // gives "/tmp/ftp-cert.pem" and "/tmp/ftp-key.pem".
        fCert = fRoot.parent_path() / (fRoot.filename().string() + "-cert.pem");
        fs::path key = fRoot.parent_path() / (fRoot.filename().string() + "-key.pem");
        if (!Run("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                 key.string(), "-out", fCert.string()}))
            throw std::runtime_error("openssl could not make the test certificate");
        // The server gets a single file holding the certificate followed by the key, written with
        // mode 0600, for example "/tmp/ftp-cert.pem.both". fCert stays the plain certificate that
        // Settings() hands out as CaFile.
        fs::path pem = fCert;
        pem += ".both";
        kv::WriteFileAtomic(pem.string(), kv::ReadFile(fCert.string()) + kv::ReadFile(key.string()), 0600);
        args.push_back(pem.string());
    }
    std::vector<std::string> env;
    // The child inherits the whole current environment with the two account pairs appended, so the
    // passwords never appear on its command line.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("KV_FTP_USER=primary");
    env.push_back("KV_FTP_PASSWORD=" + fPassword1);
    env.push_back("KV_FTP_USER2=alternate");
    env.push_back("KV_FTP_PASSWORD2=" + fPassword2);
    std::vector<char*> argv, envp;
    // argv and envp point into the strings of args and env, so those vectors must stay alive and
    // unchanged until posix_spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // The server's stdin is a pipe that only this process holds: it ends with us.
    int out[2], in[2];
    // O_CLOEXEC keeps the parent's pipe ends from leaking into the child; the dup2 actions give
    // the child its own copies at descriptors 0 and 1 only.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::string log = (fRoot.parent_path() / (fRoot.filename().string() + ".log")).string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // The server's stderr goes to "<root>.log" beside the root, truncated on each start.
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int rc = posix_spawn(&fPid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes the ends it handed to the child and keeps the write end of the child's
    // stdin as fStdin.
    close(out[1]);
    close(in[0]);
    fStdin = in[1];
    if (rc != 0) {
        close(out[0]);
        throw std::runtime_error("could not start the FTP server");
    }
    // This blocks until the server writes "PORT <n>". A different line, end of file or port 0
    // counts as a startup failure. Closing the stream also closes out[0].
    FILE* f = fdopen(out[0], "r");
    unsigned port = 0;
    if (std::fscanf(f, "PORT %u", &port) != 1 || port == 0) {
        std::fclose(f);
        throw std::runtime_error("the FTP server did not report its port");
    }
    std::fclose(f);
    fPort = static_cast<unsigned short>(port);
}

TFtpTestServer::~TFtpTestServer() {
    // Stdin is closed before the SIGTERM is sent, and waitpid then reaps the child so that no
    // zombie outlives the fixture.
    if (fStdin >= 0) close(fStdin);
    if (fPid > 0) {
        kill(fPid, SIGTERM);
        waitpid(fPid, nullptr, 0);
    }
}

kv::TFtpServerSettings TFtpTestServer::Settings() const {
    kv::TFtpServerSettings s;
    s.Host = "127.0.0.1";
    s.Port = fPort;
    s.PlainFtp = !fTls;
    // Without TLS, fCert was never set, so CaFile is an empty string.
    s.CaFile = fCert.string();
    s.Primary = {"primary", fPassword1, ""};
    s.Alternative = {"alternate", fPassword2, ""};
    return s;
}

TPublisher::TPublisher(fs::path AAppFolder, std::string APrivateKey)
    : fApp(std::move(AAppFolder)), fPrivateKey(std::move(APrivateKey)) {}

// Each item's Size and SHA256 come from its uncompressed data, while the file on the server holds
// the compressed bytes under "<name>.z".
std::string TPublisher::Publish(const std::string& AName, const std::vector<TPublishedFile>& AFiles,
                                const std::string& AParent, const std::string& AFolder) {
    kv::TKvPackage package;
    package.Name = AName;
    package.Version = Version;
    package.Folder = AFolder;
    fs::path dir = fApp / AParent / AName;
    for (const auto& f : AFiles) {
        auto item = std::make_unique<kv::TKvPackageItem>();
        item->Name = f.Name;
        item->MajorVersion = f.Major;
        item->MinorVersion = f.Minor;
        item->DestinationFolder = f.DestinationFolder;
        item->Environment = f.Environment;
        item->Size = int32_t(f.Data.size());
        item->SHA256 = kv::Sha256Hex(f.Data);
        item->SetParent(&package);
        // A download task is built only to ask IsExecutable(). Executable items go into a "WIN32"
        // subfolder of the package folder, and all others go straight into it.
        kv::TUpdaterTask task{kv::TTaskType::TtDownloadFile, item.get(), ""};
        fs::path file = (task.IsExecutable() ? dir / "WIN32" : dir) / (f.Name + ".z");
        // A file with Upload false, or with a name holding ".." or '/', is still listed in the
        // description but never written, so every write stays inside dir.
        if (f.Upload && f.Name.find("..") == std::string::npos && f.Name.find('/') == std::string::npos) {
            fs::create_directories(file.parent_path());
            kv::WriteFileAtomic(file.string(), kv::CompactBytes(f.Data), 0644);
        }
        package.Items->Add(std::move(item));
    }
    // The description is compressed after serializing, and the signature covers those compressed
    // bytes exactly as stored.
    std::string xml = package.Serialize(false, kv::smXML);
    std::string packed = kv::CompactBytes(xml);
    fs::path desc = fApp / AParent / (AName + ".xml.z");
    fs::create_directories(desc.parent_path());
    kv::WriteFileAtomic(desc.string(), packed, 0644);
    // The signed identity is the package path ("sub/pkg" with a parent, "pkg" without), the last
    // component of the app folder, and the current Version.
    kv::TSignedPackage as{AParent.empty() ? AName : AParent + "/" + AName, fApp.filename().string(), Version};
    kv::WriteFileAtomic(desc.string() + ".sig", kv::SignPackageDescription(as, packed, fPrivateKey).Text(), 0644);
    return xml;
}

// The layout is the entry count, then for each entry the name's length in bytes as UTF-16 (twice
// its ASCII length), each name character followed by a zero byte, the data length and the data.
// All counts are little-endian 32-bit. For {"ab","xyz"} this gives 01 00 00 00, 04 00 00 00, 'a'
// 00 'b' 00, 03 00 00 00, "xyz", which is 19 bytes.
std::string MfBundleOf(const std::vector<std::pair<std::string, std::string>>& AEntries) {
    std::string out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out += char(v >> (8 * i) & 0xFF);
    };
    u32(uint32_t(AEntries.size()));
    for (const auto& [name, data] : AEntries) {
        u32(uint32_t(name.size() * 2));
        for (char c : name) out += c, out += '\0';
        u32(uint32_t(data.size()));
        out += data;
    }
    return out;
}

} // namespace kvtest
