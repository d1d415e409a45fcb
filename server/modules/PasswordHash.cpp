#include "modules/PasswordHash.hpp"

#include <sodium.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/KvException.hpp"

namespace kv {

namespace {

// A hash at the policy's cost of 32 random bytes nobody kept: no password matches it.
// (A test checks that its parameters are the policy's.)
constexpr const char* kNoPasswordHash =
    "$argon2id$v=19$m=65536,t=2,p=1$hLbrenslwZKdEuHGKe5f2g$uRNoWqXJa9Tev7uy0h28SqusffpddHrYxbBpwSIr5gE";

void InitSodium() {
    if (sodium_init() < 0) throw Exception("Não foi possível iniciar a biblioteca de criptografia");
}

std::size_t DefaultSlots() {
    // Two checks at 64 MiB each bound the hashing memory to 128 MiB on any machine.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 2);
}

// The pool of checks: a counted gate, waited on until the caller's deadline.
class TGate {
public:
    bool Enter(std::chrono::steady_clock::time_point ADeadline) {
        std::unique_lock l(fM);
        auto free = [&] { return fBusy < Slots(); };
        if (ADeadline == std::chrono::steady_clock::time_point::max())
            fCv.wait(l, free);
        else if (!fCv.wait_until(l, ADeadline, free))
            return false;
        ++fBusy;
        return true;
    }
    void Leave() {
        {
            std::lock_guard l(fM);
            --fBusy;
        }
        fCv.notify_one();
    }
    void SetSlots(std::size_t ASlots) {
        {
            std::lock_guard l(fM);
            fSlots = ASlots;
        }
        fCv.notify_all();
    }
    std::size_t GetSlots() {
        std::lock_guard l(fM);
        return Slots();
    }

private:
    std::size_t Slots() const { return fSlots ? fSlots : DefaultSlots(); }
    std::mutex fM;
    std::condition_variable fCv;
    std::size_t fBusy = 0;
    std::size_t fSlots = 0;
};

TGate& Gate() {
    static TGate gate;
    return gate;
}

class TSlot {
public:
    explicit TSlot(std::chrono::steady_clock::time_point ADeadline) : fIn(Gate().Enter(ADeadline)) {}
    ~TSlot() {
        if (fIn) Gate().Leave();
    }
    TSlot(const TSlot&) = delete;
    TSlot& operator=(const TSlot&) = delete;
    explicit operator bool() const { return fIn; }

private:
    bool fIn;
};

bool IsPolicyHash(std::string_view AHash) {
    return AHash.starts_with("$argon2id$") && AHash.size() < crypto_pwhash_STRBYTES;
}

} // namespace

std::string HashPassword(std::string_view APassword, std::chrono::steady_clock::time_point ADeadline) {
    InitSodium();
    TSlot slot(ADeadline);
    if (!slot) throw Exception("Servidor ocupado: tente novamente");
    char hash[crypto_pwhash_STRBYTES];
    const char* password = APassword.empty() ? "" : APassword.data();   // never a null pointer for libsodium
    if (crypto_pwhash_str(hash, password, APassword.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw Exception("Memória insuficiente para calcular o hash da senha");
    return hash;
}

bool VerifyPassword(std::string_view AStoredHash, std::string_view APassword,
                    std::chrono::steady_clock::time_point ADeadline) {
    InitSodium();
    bool real = IsPolicyHash(AStoredHash);
    std::string hash(real ? AStoredHash : std::string_view(kNoPasswordHash));
    TSlot slot(ADeadline);
    if (!slot) return false;
    // An empty view may hold no pointer at all; libsodium requires one.
    bool ok = crypto_pwhash_str_verify(hash.c_str(), APassword.empty() ? "" : APassword.data(), APassword.size()) == 0;
    return real && ok;
}

void VerifyNothing(std::string_view APassword, std::chrono::steady_clock::time_point ADeadline) {
    VerifyPassword(kNoPasswordHash, APassword, ADeadline);
}

bool HasPolicyCost(std::string_view AHash) {
    InitSodium();
    std::string hash(AHash);
    return IsPolicyHash(AHash) && crypto_pwhash_str_needs_rehash(hash.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                                                 crypto_pwhash_MEMLIMIT_INTERACTIVE) == 0;
}

std::string_view NoPasswordHash() { return kNoPasswordHash; }

void SetPasswordSlots(std::size_t ASlots) { Gate().SetSlots(ASlots); }
std::size_t PasswordSlots() { return Gate().GetSlots(); }

} // namespace kv
