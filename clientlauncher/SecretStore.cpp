/*
 * Implements ISecretStore over libsecret's synchronous password calls, loaded with dlopen so the
 * program runs without the library. OpenDesktopStore loads the calls, probes the service with one
 * lookup and returns null when anything is missing. DesktopSecretStore keeps that result, null
 * included, for the rest of the process. Every entry carries one "key" attribute, the string
 * ISecretStore callers pass.
 */
#include "clientlauncher/SecretStore.hpp"

#include <dlfcn.h>

#include <libsecret/secret.h>

#include <cstdlib>

#include "base/KvException.hpp"

namespace kv {

namespace {

// libsecret's password calls, found at run time: a workstation without it keeps the file.
struct TLibsecret {
    using TStore = gboolean (*)(const SecretSchema*, const gchar*, const gchar*, const gchar*, GCancellable*, GError**, ...);
    using TLookup = gchar* (*)(const SecretSchema*, GCancellable*, GError**, ...);
    using TClear = gboolean (*)(const SecretSchema*, GCancellable*, GError**, ...);
    using TFree = void (*)(gchar*);
    using TErrorFree = void (*)(GError*);
    TStore Store = nullptr;
    TLookup Lookup = nullptr;
    TClear Clear = nullptr;
    TFree Free = nullptr;
    TErrorFree ErrorFree = nullptr;

    // RTLD_NOW resolves symbols at load; the struct counts as loaded only when all five were
    // found, since the calls below use them without checks.
    bool Load() {
        void* lib = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        Store = reinterpret_cast<TStore>(::dlsym(lib, "secret_password_store_sync"));
        Lookup = reinterpret_cast<TLookup>(::dlsym(lib, "secret_password_lookup_sync"));
        Clear = reinterpret_cast<TClear>(::dlsym(lib, "secret_password_clear_sync"));
        Free = reinterpret_cast<TFree>(::dlsym(lib, "secret_password_free"));
        ErrorFree = reinterpret_cast<TErrorFree>(::dlsym(lib, "g_error_free"));
        return Store && Lookup && Clear && Free && ErrorFree;
    }
};

// One string attribute "key", closed by the null-named entry; the remaining fields are left zero.
const SecretSchema kSchema = {"br.kv.ClientLauncher", SECRET_SCHEMA_NONE, {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

class TDesktopStore : public ISecretStore {
public:
    explicit TDesktopStore(TLibsecret ALib) : fLib(ALib) {}

    void Store(const std::string& AKey, const std::string& ASecret) override {
        GError* error = nullptr;
        // The attribute list is variadic and ends with nullptr; the label shown in the store is
        // "KvClientLauncher " followed by the key.
        fLib.Store(&kSchema, SECRET_COLLECTION_DEFAULT, ("KvClientLauncher " + AKey).c_str(), ASecret.c_str(), nullptr,
                   &error, "key", AKey.c_str(), nullptr);
        Check(error);
    }
    std::optional<std::string> Lookup(const std::string& AKey) override {
        GError* error = nullptr;
        gchar* secret = fLib.Lookup(&kSchema, nullptr, &error, "key", AKey.c_str(), nullptr);
        Check(error);
        // Null without an error means the key has no entry.
        if (!secret) return std::nullopt;
        std::string text = secret;
        // The text is copied first, since the buffer is released with libsecret's own free
        // function.
        fLib.Free(secret);
        return text;
    }
    void Clear(const std::string& AKey) override {
        GError* error = nullptr;
        fLib.Clear(&kSchema, nullptr, &error, "key", AKey.c_str(), nullptr);
        Check(error);
    }

private:
    void Check(GError* AError) {
        if (!AError) return;
        // The message is copied before the GError is freed, so the exception holds no pointer into
        // freed memory.
        std::string message = AError->message ? AError->message : "erro desconhecido";
        fLib.ErrorFree(AError);
        throw Exception("Cofre de senhas da área de trabalho: " + message);
    }
    TLibsecret fLib;
};

std::unique_ptr<ISecretStore> OpenDesktopStore() {
    // Without a session bus libsecret would try to start one.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    TLibsecret lib;
    if (!bus || !*bus || !lib.Load()) return nullptr;
    auto store = std::make_unique<TDesktopStore>(lib);
    try {
        // Keys from LoginSettings always contain "|", so this probe key never matches a saved
        // password.
        store->Lookup("disponivel");   // answers nothing, or fails when no service runs
    } catch (const Exception&) {
        return nullptr;
    }
    return store;
}

} // namespace

ISecretStore* DesktopSecretStore() {
    // A function-local static is initialized once, thread-safely, on the first call.
    static const std::unique_ptr<ISecretStore> store = OpenDesktopStore();
    return store.get();
}

} // namespace kv
