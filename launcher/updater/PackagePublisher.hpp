#pragma once
// The publisher's side of the update server: a package made from a folder of files, and
// packages laid out as the update server holds them.
//
// A package's source folder holds its files by side, each below the folder it is installed in:
//   server/<destination>/<file>   Environment server: the server's installation only
//   client/<destination>/<file>   Environment client: served to the workstations
//   shared/<destination>/<file>   Environment both
// A build writes, below its output folder, what the channel folder of the update server holds:
//   [<parent>/]<name>.xml.z        the description, compressed
//   [<parent>/]<name>.xml.z.sig    its signature (PackageTrust.hpp), when a key was given
//   [<parent>/]<name>/<file>.z     each file, compressed; executables in WIN32/
// Publishing checks all of it and copies it to "<home>/Velmora/<channel>/".
#include <filesystem>
#include <string>
#include <vector>

#include "updater/PackageTrust.hpp"

namespace kv {

struct TPackageBuild {
    std::filesystem::path Source;
    std::string Name;
    std::string Version;
    std::string Channel = std::string(kChannelApp);
    std::string Parent;       // a sub-package's package
    std::string Folder;       // the package's folder below the installation
    std::string ResourceItem; // module files that export a database structure, ";"-separated
    std::string PrivateKey;   // empty: the description is left unsigned
    std::filesystem::path Out;
};

struct TBuiltPackage {
    std::filesystem::path Description;
    size_t Items = 0;
    bool Signed = false;
};

// Raises the refusal that names the file or option at fault; nothing is written then into a
// package folder that existed.
TBuiltPackage BuildPackage(const TPackageBuild& ABuild);

// The signature file of a description written by BuildPackage (or by hand), after the strict
// reading the launcher makes. The package's signed name is "[<parent>/]<Name>".
TSignatureFile SignDescription(std::string_view APacked, const std::string& AParent, const std::string& AChannel,
                               std::string_view APrivateKey);

struct TPublishedPackage {
    std::string Name; // as signed
    std::string Channel;
    std::string Version;
    size_t Items = 0;
};

// Every description below ABuild checked as the launcher checks it (signature under AKey,
// name, version, each file's size and SHA-256), then copied with its files below
// "<AHome>/Velmora/<channel>/": the files first, the signature and description last.
std::vector<TPublishedPackage> PublishPackages(const std::filesystem::path& ABuild, const std::filesystem::path& AHome,
                                               const TPublisherKey& AKey);

} // namespace kv
