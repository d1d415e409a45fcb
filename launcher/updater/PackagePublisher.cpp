/*
 * Builds, signs and publishes update packages. BuildPackage describes every file under the
 * server/, client/ and shared/ folders of a source folder, reads the compressed description back
 * as the launcher would, and can sign it. Only then does it write the compressed files and the
 * description under the output folder. SignDescription signs a description that already exists.
 * PublishPackages finds the signed descriptions in a build folder and verifies each signature,
 * description and stored file. Only after every package passes does it copy them into the update
 * tree under the home folder, each package's files first, then its signature, then its
 * description.
 */
#include "updater/PackagePublisher.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <map>

#include "base/KvException.hpp"
#include "dataobjects/PackageLayout.hpp"
#include "dataobjects/PackageRecords.hpp"
#include "dataobjects/SharedRecords.hpp"
#include "services/CompactDescompact.hpp"
#include "services/ConfinedPath.hpp"
#include "services/KvFiles.hpp"
#include "updater/UpdaterTypes.hpp"

namespace kv {

namespace fs = std::filesystem;

namespace {

// Cap on a decompressed description: 16 MiB.
constexpr size_t kMaxDescriptionBytes = 16u << 20;

// The only top folders a package source may have, and the environment each one gives its items.
// This order is also the order in which BuildPackage walks them.
const std::pair<const char*, TPackageEnviroment> kSides[] = {
    {"server", PeServer}, {"client", PeClient}, {"shared", PeBoth}};

// The signed name and the folder of a package below the channel folder.
fs::path PackagePath(const std::string& AParent, const std::string& AName) {
    // For example, parent "Base" and name "Extra" give "Base/Extra". With no parent, the result is
    // just "Extra".
    return AParent.empty() ? fs::path(AName) : fs::path(AParent) / AName;
}

fs::path StoredFile(const fs::path& APackageDir, const std::string& AItemName) {
    // Executable names are stored in kExecutablesFolder inside the package folder, and every
    // stored file gets ".z".
    return (IsExecutableName(AItemName) ? APackageDir / kExecutablesFolder : APackageDir) / (AItemName + ".z");
}

// The item versions: the first two numbers of the package's version.
std::pair<int32_t, int32_t> ItemVersion(const std::string& AVersion) {
    // For example, "3.12.7" parses 3, skips the dot, parses 12 and returns {3, 12}. "5" stops at
    // the end and returns {5, 0}. A number that from_chars cannot store throws.
    int32_t part[2] = {0, 0};
    const char* p = AVersion.data();
    const char* end = p + AVersion.size();
    for (int i = 0; i < 2 && p < end; ++i) {
        auto [next, ec] = std::from_chars(p, end, part[i]);
        if (ec != std::errc()) throw Exception("Versão de pacote grande demais: \"" + AVersion + "\"");
        p = next < end ? next + 1 : end;
    }
    return {part[0], part[1]};
}

void CheckName(const std::string& AText, const char* AWhat) {
    // Keeps a name to one path component, with no separator, line break, "." or "..".
    if (AText.empty() || AText.find_first_of("/\\\r\n") != std::string::npos || AText == "." || AText == "..")
        throw Exception(std::string(AWhat) + " recusado: \"" + AText + "\"");
}

// The description, compressed: read back exactly as the launcher reads it.
std::unique_ptr<TKvPackage> ReadDescription(std::string_view APacked) {
    // Each step can throw: decompression capped at kMaxDescriptionBytes, then the XML check, then
    // loading, then the package check.
    std::string xml = DescompactBytes(APacked, kMaxDescriptionBytes);
    CheckDescriptionXml(xml);
    auto package = std::make_unique<TKvPackage>();
    package->LoadFromXML(xml);
    CheckPackageDescription(*package);
    return package;
}

} // namespace

TBuiltPackage BuildPackage(const TPackageBuild& ABuild) {
    CheckName(ABuild.Name, "Nome de pacote");
    if (!ABuild.Parent.empty()) CheckName(ABuild.Parent, "Nome do pacote principal");
    if (!IsPackageVersion(ABuild.Version)) throw Exception("Versão de pacote inválida: \"" + ABuild.Version + "\"");
    if (ABuild.Channel != kChannelApp && ABuild.Channel != kChannelTest)
        throw Exception("Canal recusado: \"" + ABuild.Channel + "\" (App ou AppTest)");
    // Called only so that an unacceptable folder throws; the returned path is not used.
    ConfinedPath(ABuild.Folder, "Pasta do pacote");
    if (!fs::is_directory(ABuild.Source)) throw Exception("Pasta do pacote não encontrada: " + ABuild.Source.string());
    // Any other top entry throws, and so does a file named like one of the three folders.
    for (const auto& entry : fs::directory_iterator(ABuild.Source)) {
        std::string top = entry.path().filename().string();
        if (std::none_of(std::begin(kSides), std::end(kSides), [&](const auto& s) { return top == s.first; }) ||
            !entry.is_directory())
            throw Exception("Fora de server/, client/ ou shared/: " + entry.path().string());
    }
    fs::path rel = PackagePath(ABuild.Parent, ABuild.Name);
    fs::path packageDir = ABuild.Out / rel;
    // A non-empty package folder stops the build, so files from an earlier build cannot mix with
    // the new ones.
    if (fs::exists(packageDir) && !fs::is_empty(packageDir))
        throw Exception("A pasta " + packageDir.string() + " já existe e não está vazia");

    TKvPackage package;
    package.Name = ABuild.Name;
    package.Version = ABuild.Version;
    package.Folder = ABuild.Folder;
    package.ResourceItem = ABuild.ResourceItem;
    auto [major, minor] = ItemVersion(ABuild.Version);
    // The update server keeps a package's files by name: two of one name cannot be told apart.
    std::map<std::string, fs::path> names;
    std::vector<std::pair<fs::path, const TKvPackageItem*>> files;
    for (const auto& [side, environment] : kSides) {
        fs::path root = ABuild.Source / side;
        if (!fs::is_directory(root)) continue;
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_directory()) continue;
            if (!entry.is_regular_file()) throw Exception("Não é um arquivo comum: " + entry.path().string());
            found.push_back(entry.path());
        }
        // Directory iteration order is unspecified. Sorting makes the item order, and which pair a
        // duplicate report names, the same on every run.
        std::sort(found.begin(), found.end());
        for (const auto& file : found) {
            std::string name = file.filename().string();
            // Names must be unique across all three sides, so shared/a.dll and server/lib/a.dll
            // collide.
            auto [it, fresh] = names.try_emplace(name, file);
            if (!fresh)
                throw Exception("Dois arquivos chamados \"" + name + "\" no pacote: " + it->second.string() + " e " +
                                file.string());
            uintmax_t size = fs::file_size(file);
            // The size is stored as int32_t, so a larger file is refused instead of truncated.
            if (size > uintmax_t(INT32_MAX)) throw Exception("Arquivo grande demais para um pacote: " + file.string());
            auto item = std::make_unique<TKvPackageItem>();
            item->Name = name;
            // The destination folder is relative to the side's root, with "/" separators. For
            // example, server/bin/a.dll gives "bin". A file directly in the root gives ".", which
            // is cleared to empty.
            item->DestinationFolder = file.parent_path().lexically_relative(root).generic_string();
            if (item->DestinationFolder == ".") item->DestinationFolder.clear();
            item->MajorVersion = major;
            item->MinorVersion = minor;
            item->Environment = environment;
            item->Size = int32_t(size);
            // The hash covers the uncompressed bytes, which PublishPackages compares after
            // decompressing.
            item->SHA256 = Sha256Hex(ReadFile(file.string()));
            item->SetParent(&package);
            // The raw pointer stays valid after the unique_ptr moves into package.Items, because
            // the item itself never moves and the package outlives files.
            files.emplace_back(file, item.get());
            package.Items->Add(std::move(item));
        }
    }
    // A description the launcher would refuse is never written.
    std::string packed = CompactBytes(package.Serialize(true, smXML));
    // The returned package is discarded; only a throw matters here.
    ReadDescription(packed);

    TBuiltPackage built;
    built.Items = files.size();
    built.Description = ABuild.Out / (rel.string() + ".xml.z");
    TSignatureFile signature;
    if (!ABuild.PrivateKey.empty()) {
        // The signature binds the "/"-separated package path, the channel and the version to the
        // compressed bytes.
        signature = SignPackageDescription({rel.generic_string(), ABuild.Channel, ABuild.Version}, packed, ABuild.PrivateKey);
        built.Signed = true;
    }
    // Every check and the signing come before this point, so a refused build writes nothing.
    fs::create_directories(packageDir);
    for (const auto& [file, item] : files) {
        fs::path stored = StoredFile(packageDir, item->Name);
        fs::create_directories(stored.parent_path());
        // Each source file is read again and compressed as it is written. The description is
        // written only after all the files.
        WriteFileAtomic(stored.string(), CompactBytes(ReadFile(file.string())), 0644);
    }
    WriteFileAtomic(built.Description.string(), packed, 0644);
    if (built.Signed) WriteFileAtomic(built.Description.string() + std::string(kSignatureSuffix), signature.Text(), 0644);
    return built;
}

TSignatureFile SignDescription(std::string_view APacked, const std::string& AParent, const std::string& AChannel,
                               std::string_view APrivateKey) {
    auto package = ReadDescription(APacked);
    if (!AParent.empty()) CheckName(AParent, "Nome do pacote principal");
    // The signed name and version come from the description itself. Only the parent and the
    // channel come from the caller, and the channel is not checked here.
    return SignPackageDescription({PackagePath(AParent, package->Name).generic_string(), AChannel, package->Version},
                                  APacked, APrivateKey);
}

std::vector<TPublishedPackage> PublishPackages(const fs::path& ABuild, const fs::path& AHome, const TPublisherKey& AKey) {
    struct TChecked {
        TPublishedPackage Info;
        fs::path Rel;
        std::vector<std::string> Files; // stored names below the package folder
    };
    std::vector<TChecked> checked;
    std::vector<fs::path> descriptions;
    // A package's description lies in the build folder, a sub-package's one level down with its
    // signature beside it; a file "x.xml" of a package is stored as "<package>/x.xml.z".
    for (const auto& entry : fs::recursive_directory_iterator(ABuild)) {
        std::string name = entry.path().filename().string();
        // The size check leaves out a file named just ".xml.z", which would give an empty package
        // name.
        if (!entry.is_regular_file() || name.size() <= 6 || !name.ends_with(".xml.z")) continue;
        fs::path rel = entry.path().lexically_relative(ABuild);
        // Depth counts path components: "Pkg.xml.z" is 1 and "Base/Extra.xml.z" is 2. At depth 2 a
        // file counts only when it has a signature beside it, so a package's stored "x.xml.z" is
        // not taken for a description.
        auto depth = std::distance(rel.begin(), rel.end());
        fs::path sig = entry.path();
        sig += kSignatureSuffix;
        if (depth == 1 || (depth == 2 && fs::exists(sig))) descriptions.push_back(entry.path());
    }
    if (descriptions.empty()) throw Exception("Nenhuma descrição de pacote (.xml.z) em " + ABuild.string());
    // Sorting makes the checking order, and the order of the returned list, the same on every run.
    std::sort(descriptions.begin(), descriptions.end());
    for (const auto& desc : descriptions) {
        std::string relText = desc.lexically_relative(ABuild).generic_string();
        // Drops the six characters of ".xml.z". For example, "Base/Extra.xml.z" becomes
        // "Base/Extra".
        fs::path rel = relText.substr(0, relText.size() - 6);
        std::string packed = ReadFile(desc.string());
        fs::path sigFile = desc;
        sigFile += kSignatureSuffix;
        if (!fs::exists(sigFile)) throw Exception("Descrição sem assinatura do publicador: " + desc.string());
        TSignatureFile sig = TSignatureFile::Parse(ReadFile(sigFile.string()));
        // The signature must name this exact path, so a signed description placed under another
        // package's name is refused.
        if (sig.Package.Name != rel.generic_string())
            throw Exception(desc.string() + " assinada para o pacote \"" + sig.Package.Name + "\"");
        if (!VerifyPackageDescription(sig.Package, packed, sig.Signature, AKey))
            throw Exception("Assinatura inválida para esta chave pública: " + desc.string());
        auto package = ReadDescription(packed);
        // The description's own name and version must match what was signed.
        if (package->Name != rel.filename().string() || package->Version != sig.Package.Version)
            throw Exception("Nome ou versão de " + desc.string() + " difere do assinado");
        TChecked c{{sig.Package.Name, sig.Package.Channel, sig.Package.Version, 0}, rel, {}};
        for (const auto& item : *package->Items) {
            fs::path stored = StoredFile(ABuild / rel, item->Name);
            // Decompression is capped at the declared size. Both the length and the SHA-256 must
            // then match the description.
            std::string data = DescompactBytes(ReadFile(stored.string()), size_t(item->Size));
            if (data.size() != size_t(item->Size) || Sha256Hex(data) != item->SHA256)
                throw Exception("Arquivo diferente do descrito: " + stored.string());
            // Kept relative to the package folder, so an executable's entry keeps its
            // kExecutablesFolder prefix when copied.
            c.Files.push_back(stored.lexically_relative(ABuild / rel).generic_string());
        }
        c.Info.Items = c.Files.size();
        checked.push_back(std::move(c));
    }
    // Copying starts only after every package has passed, so one bad package publishes none of
    // them.
    std::vector<TPublishedPackage> published;
    for (const auto& c : checked) {
        fs::path channel = AHome / kUpdateRootFolder / c.Info.Channel;
        for (const auto& f : c.Files) {
            fs::path target = channel / c.Rel / f;
            fs::create_directories(target.parent_path());
            WriteFileAtomic(target.string(), ReadFile((ABuild / c.Rel / f).string()), 0644);
        }
        fs::path desc = channel / (c.Rel.string() + ".xml.z");
        fs::create_directories(desc.parent_path());
        std::string sig = desc.string() + std::string(kSignatureSuffix);
        // The signature is written before the description, so the description is the last file of
        // each package to land.
        WriteFileAtomic(sig, ReadFile((ABuild / (c.Rel.string() + ".xml.z.sig")).string()), 0644);
        WriteFileAtomic(desc.string(), ReadFile((ABuild / (c.Rel.string() + ".xml.z")).string()), 0644);
        published.push_back(c.Info);
    }
    return published;
}

} // namespace kv
