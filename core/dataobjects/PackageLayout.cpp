/*
 * Turns a package file's record into its path relative to a side's folder. PackageItemPath checks
 * the name, maps the folder macros and confines the folders. InstalledItemPath then puts client
 * files under the installation's client folder.
 */
#include "dataobjects/PackageLayout.hpp"

#include "base/KvException.hpp"
#include "services/ConfinedPath.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace fs = std::filesystem;

fs::path PackageItemPath(const TKvPackage& APackage, const TKvPackageItem& AItem) {
    fs::path name = ConfinedPath(AItem.Name, "Nome de arquivo");
    // The name must be a single plain component, so a nested path, "." or ".." is refused even
    // after ConfinedPath accepts it.
    if (name.empty() || name.has_parent_path() || name == "." || name == "..")
        throw Exception("Nome de arquivo recusado: \"" + AItem.Name + "\"");
    std::string macro = LowerCase(Trim(AItem.DestinationFolder));
    // Macros are matched after trimming and lowering, so " {SYS} " counts, and they skip the
    // package folder.
    if (macro == "{sys}") return "lib" / name;
    if (macro == "{lib}") return "libs" / name;
    if (macro == "{fb}") return "firebird" / name;
    return (ConfinedPath(APackage.Folder, "Pasta do pacote") /
            ConfinedPath(AItem.DestinationFolder, "Pasta de destino") / name)
        .lexically_normal();
}

fs::path InstalledItemPath(const TKvPackage& APackage, const TKvPackageItem& AItem) {
    fs::path p = PackageItemPath(APackage, AItem);
    // A client file "a.so" with Folder "pkg/" and destination "modules" lands at
    // client/pkg/modules/a.so, while server and shared files keep pkg/modules/a.so.
    return AItem.Environment == PeClient ? kClientFilesFolder / p : p;
}

} // namespace kv
