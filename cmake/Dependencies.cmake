# Every outside dependency is found here, once, as an imported target the folders link to.
# All come from Debian's packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
# CMake 3.25 does not know Boost 1.81 yet; its imported targets are right for what we use.
set(Boost_NO_WARN_NEW_VERSIONS ON)
find_package(Boost 1.81 EXACT REQUIRED COMPONENTS json)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets PrintSupport Test)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET GLOBAL libsodium)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET GLOBAL libpcre2-8)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET GLOBAL pugixml)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET GLOBAL xlsxwriter)
# The desktop's secret store: its headers only. The client launcher loads libsecret at run time,
# so a workstation without it still runs (its passwords then stay in the 0600 file).
pkg_check_modules(LIBSECRET REQUIRED libsecret-1)
add_library(Kv::LibsecretHeaders INTERFACE IMPORTED GLOBAL)
set_target_properties(Kv::LibsecretHeaders PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${LIBSECRET_INCLUDE_DIRS}")

# Firebird's client library; only KvServer (and the raw baseline of its benchmark) sees it.
find_library(FBCLIENT_LIBRARY NAMES fbclient REQUIRED)
find_path(FIREBIRD_INCLUDE_DIR firebird/Interface.h REQUIRED)
add_library(Firebird::fbclient UNKNOWN IMPORTED GLOBAL)
set_target_properties(Firebird::fbclient PROPERTIES
  IMPORTED_LOCATION ${FBCLIENT_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${FIREBIRD_INCLUDE_DIR})

if(KV_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  # Baselines of two benchmarks; each is skipped when its library is missing.
  pkg_check_modules(LIBOFX IMPORTED_TARGET GLOBAL libofx)
  pkg_check_modules(IXION IMPORTED_TARGET GLOBAL libixion-0.17)
endif()
