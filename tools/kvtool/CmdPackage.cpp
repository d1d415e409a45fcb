// kvtool package: the publisher's tools. A key pair, a package built from a folder and
// signed, a description signed or checked, and packages laid out as the update server
// holds them (updater/PackagePublisher.hpp).
#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "KvToolCommands.hpp"
#include "base/KvException.hpp"
#include "dataobjects/PackageRecords.hpp"
#include "services/CompactDescompact.hpp"
#include "services/KvFiles.hpp"
#include "updater/PackagePublisher.hpp"
#include "updater/PackageTrust.hpp"

namespace kvtool {
namespace {

// Upper bound on the decompressed description size that Verify accepts: 16 << 20 is 16,777,216
// bytes (16 MiB).
constexpr size_t kMaxDescriptionBytes = 16u << 20;

const char* const kUsage =
    "usage: kvtool package keygen PUBLIC_KEY_FILE PRIVATE_KEY_FILE\n"
    "       kvtool package build FOLDER --name NAME --version VERSION --out DIR [--channel App|AppTest]\n"
    "              [--key PRIVATE_KEY_FILE|-] [--parent PACKAGE] [--folder PACKAGE_FOLDER] [--resource FILES]\n"
    "       kvtool package sign DESCRIPTION.xml.z --key PRIVATE_KEY_FILE|- [--channel App|AppTest] [--parent PACKAGE]\n"
    "       kvtool package verify DESCRIPTION.xml.z --public-key PUBLIC_KEY_FILE\n"
    "       kvtool package publish DIR --to FTP_HOME --public-key PUBLIC_KEY_FILE";

// The arguments after the subcommand: positional ones and "--name VALUE" options, each known.
struct TArgs {
    std::vector<std::string> Positional;
    // A repeated option keeps its last value. Get returns an empty string for an absent option, so
    // an option given as "" counts as absent in every check below.
    std::map<std::string, std::string> Options;
    std::string Get(const std::string& AName) const {
        auto it = Options.find(AName);
        return it == Options.end() ? std::string() : it->second;
    }
};

// Starts at index 1 because args[0] is the subcommand. Any word beginning with "--" must be a
// known option and always consumes the next word as its value, even a word that starts with "--":
// "--name --out x" sets --name to "--out" and leaves x positional.
TArgs Parse(const std::vector<std::string>& args, std::initializer_list<const char*> AKnown) {
    TArgs a;
    for (size_t i = 1; i < args.size(); ++i) {
        if (!args[i].starts_with("--")) {
            a.Positional.push_back(args[i]);
            continue;
        }
        if (std::find_if(AKnown.begin(), AKnown.end(), [&](const char* k) { return args[i] == k; }) == AKnown.end())
            throw kv::Exception("opção desconhecida: " + args[i]);
        // An option given as the last word has no value, and this is an error rather than an empty
        // value.
        if (i + 1 == args.size()) throw kv::Exception("falta o valor de " + args[i]);
        a.Options[args[i]] = args[i + 1];
        ++i;
    }
    return a;
}

// A private key from a file only its owner can read, or "-" for standard input: never on
// the command line.
std::string ReadPrivateKey(const std::string& source) {
    // "-" reads standard input to its end, so a key can be piped in.
    if (source == "-") return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    struct stat st{};
    if (::stat(source.c_str(), &st) != 0) return kv::ReadFile(source); // the reader names the failure
    // Any group or other permission bit rejects the file: 0640 & 077 is 040, so it is refused,
    // while 0600 & 077 is 0, so it is accepted.
    if (st.st_mode & 077) throw kv::Exception("A chave privada " + source + " deve ter permissão 0600");
    return kv::ReadFile(source);
}

std::string Channel(const TArgs& a) {
    std::string c = a.Get("--channel");
    // The channel is App when --channel is missing or empty. Any other value is passed on
    // unchecked here.
    return c.empty() ? std::string(kv::kChannelApp) : c;
}

int Keygen(const std::vector<std::string>& args) {
    // args holds "keygen", the public key path and the private key path, in that order.
    if (args.size() != 3) return Fail(kUsage);
    auto pair = kv::NewPublisherKeyPair();
    // The private key is written first with mode 0600, then the public key with 0644. Each gets a
    // trailing newline.
    kv::WriteFileAtomic(args[2], pair.PrivateKey + "\n", 0600);
    kv::WriteFileAtomic(args[1], pair.PublicKey + "\n", 0644);
    // Only the public key is echoed, so the private key never reaches standard output.
    std::printf("{\"publicKey\":%s}\n", JsonString(pair.PublicKey).c_str());
    return 0;
}

int Build(const std::vector<std::string>& args) {
    TArgs a = Parse(args, {"--name", "--version", "--out", "--channel", "--key", "--parent", "--folder", "--resource"});
    // FOLDER, --name, --version and --out are required. The other options may be left out and stay
    // empty in the build request.
    if (a.Positional.size() != 1 || a.Get("--name").empty() || a.Get("--version").empty() || a.Get("--out").empty())
        return Fail(kUsage);
    kv::TPackageBuild b;
    b.Source = a.Positional[0];
    b.Name = a.Get("--name");
    b.Version = a.Get("--version");
    b.Channel = Channel(a);
    b.Parent = a.Get("--parent");
    b.Folder = a.Get("--folder");
    b.ResourceItem = a.Get("--resource");
    b.Out = a.Get("--out");
    // Without --key the private key stays empty. The printed "signed" field reports built.Signed
    // as BuildPackage set it.
    if (!a.Get("--key").empty()) b.PrivateKey = ReadPrivateKey(a.Get("--key"));
    kv::TBuiltPackage built = kv::BuildPackage(b);
    std::printf("{\"package\":%s,\"version\":%s,\"channel\":%s,\"items\":%zu,\"signed\":%s,\"description\":%s}\n",
                JsonString(b.Name).c_str(), JsonString(b.Version).c_str(), JsonString(b.Channel).c_str(), built.Items,
                built.Signed ? "true" : "false", JsonString(built.Description.string()).c_str());
    return 0;
}

int Sign(const std::vector<std::string>& args) {
    TArgs a = Parse(args, {"--key", "--channel", "--parent"});
    if (a.Positional.size() != 1 || a.Get("--key").empty()) return Fail(kUsage);
    // The description is read before the private key, so a missing description fails before any
    // key is read from a file or from standard input.
    std::string data = kv::ReadFile(a.Positional[0]);
    kv::TSignatureFile sig = kv::SignDescription(data, a.Get("--parent"), Channel(a), ReadPrivateKey(a.Get("--key")));
    // The signature is written beside the description, at the description's path plus
    // kSignatureSuffix. Verify looks for the same name.
    std::string file = a.Positional[0] + std::string(kv::kSignatureSuffix);
    kv::WriteFileAtomic(file, sig.Text(), 0644);
    std::printf("{\"signature\":%s,\"package\":%s,\"channel\":%s,\"version\":%s,\"file\":%s}\n",
                JsonString(sig.Signature).c_str(), JsonString(sig.Package.Name).c_str(),
                JsonString(sig.Package.Channel).c_str(), JsonString(sig.Package.Version).c_str(),
                JsonString(file).c_str());
    return 0;
}

int Verify(const std::vector<std::string>& args) {
    TArgs a = Parse(args, {"--public-key"});
    if (a.Positional.size() != 1 || a.Get("--public-key").empty()) return Fail(kUsage);
    const std::string& desc = a.Positional[0];
    kv::TPublisherKey key = kv::ParsePublisherKey(kv::ReadFile(a.Get("--public-key")));
    std::string data = kv::ReadFile(desc);
    std::string file = desc + std::string(kv::kSignatureSuffix);
    if (!kv::FileExists(file)) return Fail(desc + ": no signature (" + file + ")");
    kv::TSignatureFile sig = kv::TSignatureFile::Parse(kv::ReadFile(file));
    // The signature is checked over the compressed bytes as read, before any decompression or XML
    // parsing of them.
    if (!kv::VerifyPackageDescription(sig.Package, data, sig.Signature, key))
        return Fail(desc + ": the signature does not match this description and key");
    // Decompression is bounded by kMaxDescriptionBytes.
    std::string xml = kv::DescompactBytes(data, kMaxDescriptionBytes);
    kv::CheckDescriptionXml(xml);
    kv::TKvPackage package;
    package.LoadFromXML(xml);
    kv::CheckPackageDescription(package);
    // The parsed description is checked against the signed metadata. The versions must be equal,
    // but the signed name need only end with the description's name, so a signed "tools.Editor"
    // matches a description named "Editor".
    if (package.Version != sig.Package.Version || !sig.Package.Name.ends_with(package.Name))
        return Fail(desc + ": the description's name or version differs from the signed ones");
    std::printf("{\"valid\":true,\"package\":%s,\"channel\":%s,\"version\":%s,\"items\":%zu}\n",
                JsonString(sig.Package.Name).c_str(), JsonString(sig.Package.Channel).c_str(),
                JsonString(sig.Package.Version).c_str(), package.Items ? package.Items->Count() : size_t(0));
    return 0;
}

int Publish(const std::vector<std::string>& args) {
    TArgs a = Parse(args, {"--to", "--public-key"});
    if (a.Positional.size() != 1 || a.Get("--to").empty() || a.Get("--public-key").empty()) return Fail(kUsage);
    kv::TPublisherKey key = kv::ParsePublisherKey(kv::ReadFile(a.Get("--public-key")));
    auto published = kv::PublishPackages(a.Positional[0], a.Get("--to"), key);
    std::string out = "{\"published\":[";
    // Each entry after the first is preceded by a comma, so an empty result prints
    // {"published":[]}.
    for (size_t i = 0; i < published.size(); ++i) {
        const auto& p = published[i];
        out += std::string(i ? "," : "") + "{\"package\":" + JsonString(p.Name) + ",\"channel\":" +
               JsonString(p.Channel) + ",\"version\":" + JsonString(p.Version) +
               ",\"items\":" + std::to_string(p.Items) + "}";
    }
    std::printf("%s]}\n", out.c_str());
    return 0;
}

int Package(const std::vector<std::string>& args) {
    // args[0] is the subcommand. Each handler receives the whole vector and skips that element
    // itself.
    std::string sub = args.empty() ? "" : args[0];
    if (sub == "keygen") return Keygen(args);
    if (sub == "build") return Build(args);
    if (sub == "sign") return Sign(args);
    if (sub == "verify") return Verify(args);
    if (sub == "publish") return Publish(args);
    // An empty or unknown subcommand prints the usage and exits with status 1.
    return Fail(kUsage);
}

const TCommandRegistrar packageCommand(
    {"package", "package keygen|build|sign|verify|publish ...  make, sign and lay out packages for the update server",
     Package});

} // namespace
} // namespace kvtool
