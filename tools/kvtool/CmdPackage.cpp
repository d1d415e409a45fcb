// kvtool package keygen / sign / verify: the publisher's Ed25519 signature of
// package descriptions, as the launcher checks it before installing anything.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "KvToolCommands.hpp"
#include "dataobjects/PackageRecords.hpp"
#include "services/CompactDescompact.hpp"
#include "services/KvFiles.hpp"
#include "updater/PackageTrust.hpp"

namespace kvtool {
namespace {

constexpr size_t kMaxDescriptionBytes = 16u << 20;

// "--name VALUE" from the arguments, or empty.
std::string Option(const std::vector<std::string>& args, const std::string& name) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) return args[i + 1];
    return {};
}

// A key given as a file, or "-" for standard input (never on the command line).
std::string ReadKey(const std::string& source) {
    if (source != "-") return kv::ReadFile(source);
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

int Package(const std::vector<std::string>& args) {
    const char* usage =
        "usage: kvtool package keygen PUBLIC_KEY_FILE PRIVATE_KEY_FILE\n"
        "       kvtool package sign DESCRIPTION.xml.z --key PRIVATE_KEY_FILE|-\n"
        "       kvtool package verify DESCRIPTION.xml.z --public-key PUBLIC_KEY_FILE";
    std::string sub = args.empty() ? "" : args[0];
    if (sub == "keygen" && args.size() == 3) {
        auto pair = kv::NewPublisherKeyPair();
        kv::WriteFileAtomic(args[2], pair.PrivateKey + "\n", 0600);
        kv::WriteFileAtomic(args[1], pair.PublicKey + "\n", 0644);
        std::printf("{\"publicKey\":%s}\n", JsonString(pair.PublicKey).c_str());
        return 0;
    }
    if (sub == "sign" && args.size() == 4 && !Option(args, "--key").empty()) {
        std::string data = kv::ReadFile(args[1]);
        // The signed description must be one the launcher accepts.
        kv::TKvPackage package;
        package.LoadFromXML(kv::DescompactBytes(data, kMaxDescriptionBytes));
        kv::CheckPackageDescription(package);
        std::string signature = kv::SignPackageDescription(data, ReadKey(Option(args, "--key")));
        std::string file = args[1] + std::string(kv::kSignatureSuffix);
        kv::WriteFileAtomic(file, signature + "\n", 0644);
        std::printf("{\"signature\":%s,\"file\":%s}\n", JsonString(signature).c_str(), JsonString(file).c_str());
        return 0;
    }
    if (sub == "verify" && args.size() == 4 && !Option(args, "--public-key").empty()) {
        kv::TPublisherKey key = kv::ParsePublisherKey(kv::ReadFile(Option(args, "--public-key")));
        std::string data = kv::ReadFile(args[1]);
        std::string file = args[1] + std::string(kv::kSignatureSuffix);
        if (!kv::FileExists(file)) return Fail(args[1] + ": no signature (" + file + ")");
        if (!kv::VerifyPackageDescription(data, kv::ReadFile(file), key))
            return Fail(args[1] + ": the signature does not match this description and key");
        kv::TKvPackage package;
        package.LoadFromXML(kv::DescompactBytes(data, kMaxDescriptionBytes));
        kv::CheckPackageDescription(package);
        std::printf("{\"valid\":true,\"package\":%s,\"items\":%zu}\n", JsonString(package.Name).c_str(),
                    package.Items ? package.Items->Count() : size_t(0));
        return 0;
    }
    return Fail(usage);
}

const TCommandRegistrar packageCommand(
    {"package", "package keygen|sign|verify ...  the publisher's Ed25519 signature of package descriptions", Package});

} // namespace
} // namespace kvtool
