#pragma once
// Where a package file lies: one rule for the launcher that installs it, the server that
// serves it and the client launcher that fetches it.
//
//   installation (server)                      client folder (workstation)
//     <Folder>/<DestinationFolder>/<Name>        <Folder>/<DestinationFolder>/<Name>
//       server and shared files                    client and shared files
//     client/<Folder>/<DestinationFolder>/<Name>
//       client files, as the workstations get them
//
// A server plug-in (Environment server, destination "modules") lands in the server's
// modules/; a client plug-in (Environment client, destination "modules") in client/modules/
// of the installation and in modules/ of the workstation. The macros "{sys}", "{lib}" and
// "{fb}" name the folders lib/, libs/ and firebird/ of the side's folder; every other piece
// is confined below it (ConfinedPath).
#include <filesystem>

#include "dataobjects/PackageRecords.hpp"

namespace kv {

// The installation's folder of the files kept for the workstations.
inline constexpr const char* kClientFilesFolder = "client";

// The file's place in a side's folder, relative to it. Raises the refusal of a name or
// folder that would leave it.
std::filesystem::path PackageItemPath(const TKvPackage& APackage, const TKvPackageItem& AItem);

// Where the installation keeps the file, relative to it.
std::filesystem::path InstalledItemPath(const TKvPackage& APackage, const TKvPackageItem& AItem);

// The workstations get client and shared files, never server files.
inline bool ForClients(const TKvPackageItem& AItem) {
    return AItem.Environment == PeClient || AItem.Environment == PeBoth;
}
inline bool ForServer(const TKvPackageItem& AItem) {
    return AItem.Environment == PeServer || AItem.Environment == PeBoth;
}

} // namespace kv
