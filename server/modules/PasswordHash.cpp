#include "modules/PasswordHash.hpp"

#include <sodium.h>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "base/KvException.hpp"
#include "remote/RpcProtocol.hpp"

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

// The pool of checks: a counted gate with a line, first come first served, each waiting until
// its deadline. Many logins from one peer then cannot keep another's check waiting past its turn.
class TGate {
public:
    bool Enter(std::chrono::steady_clock::time_point ADeadline) {
        std::unique_lock l(fM);
        if (fStopped) return false;
        auto me = fLine.insert(fLine.end(), 0);
        auto turn = [&] { return fStopped || (me == fLine.begin() && fBusy < Slots()); };
        bool in = true;
        if (ADeadline == std::chrono::steady_clock::time_point::max())
            fCv.wait(l, turn);
        else
            in = fCv.wait_until(l, ADeadline, turn);
        fLine.erase(me);
        in = in && !fStopped;
        if (in) ++fBusy;
        l.unlock();
        fCv.notify_all();   // the next in line: its turn, or a second free slot
        return in;
    }
    void Leave() {
        {
            std::lock_guard l(fM);
            --fBusy;
        }
        fCv.notify_all();
    }
    void SetSlots(std::size_t ASlots) {
        {
            std::lock_guard l(fM);
            fSlots = ASlots;
            fStopped = false;
        }
        fCv.notify_all();
    }
    void Stop() {
        {
            std::lock_guard l(fM);
            fStopped = true;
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
    std::list<int> fLine;   // the waiting checks in arrival order
    bool fStopped = false;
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

[[noreturn]] void RaiseBusy() { throw ERpcError(rpcBusy, "Servidor ocupado: tente novamente"); }

bool IsPolicyHash(std::string_view AHash) {
    return AHash.starts_with("$argon2id$") && AHash.size() < crypto_pwhash_STRBYTES;
}

} // namespace

std::string HashPassword(std::string_view APassword, std::chrono::steady_clock::time_point ADeadline) {
    InitSodium();
    TSlot slot(ADeadline);
    if (!slot) RaiseBusy();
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
    if (!slot) RaiseBusy();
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
void StopPasswordChecks() { Gate().Stop(); }
std::size_t PasswordSlots() { return Gate().GetSlots(); }

} // namespace kv
