#pragma once
// The extern "C" entry points a module plug-in may export: each with its type and
// its symbol name, so hosts never spell a symbol or cast a pointer of their own.
#include <vector>

namespace kv {

class TModuleStruct;
struct TKvServerClass;
struct TModulePackageInfo;

// The module's database structure; the caller owns the result.
using TGetModuleStruct = TModuleStruct* (*)();
inline constexpr const char* GetModuleStructSymbol = "GetModuleStruct";

// The same structure as module-structure XML text (UTF-8, NUL-terminated), owned by the
// plug-in and valid while it stays loaded: no C++ object crosses the boundary.
using TGetDBSXML = const char* (*)();
inline constexpr const char* GetDBSXMLSymbol = "getDBSXML";

// Server classes of a server package: appended to AOut.
using TKvGetServerClasses = void (*)(std::vector<TKvServerClass>& AOut);
inline constexpr const char* KvGetServerClassesSymbol = "KvGetServerClasses";

// Data, not a function: the package's embedded resources and file version
// (a const TModulePackageInfo).
inline constexpr const char* KvModulePackageInfoSymbol = "KvModulePackageInfo";

// A client package's modules: TKvCreateClientModules in client/module/KvModule.hpp
// (its arguments are the client's own types).
inline constexpr const char* KvCreateClientModulesSymbol = "KvCreateClientModules";

} // namespace kv
