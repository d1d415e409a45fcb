#pragma once
// The one password-hash policy of the platform. USUARIOS.SENHA holds an Argon2id hash in
// libsodium's string form, made at libsodium's interactive limits
// (crypto_pwhash_OPSLIMIT_INTERACTIVE: 2 passes; crypto_pwhash_MEMLIMIT_INTERACTIVE: 64 MiB).
// Every hash and every check goes through here: the module, the administrator seed, the tests.
//
// Each check takes the hash's memory for tens of milliseconds, so at most PasswordSlots() of them
// run at once (a small pool sized to the cores); the rest wait for a slot in arrival order until
// their deadline, and one that reaches it is refused with "Servidor ocupado" (an ERpcError of code
// rpcBusy): the server was busy, the password was not wrong.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

// Argon2id hash of a password at the interactive limits. Raises when no slot frees before
// ADeadline (busy), or when the memory cannot be had.
std::string HashPassword(std::string_view APassword,
                         std::chrono::steady_clock::time_point ADeadline = std::chrono::steady_clock::time_point::max());

// Whether the password matches the stored hash. A stored value that is no Argon2id hash is checked
// against a hash of the same cost instead (and fails), so every refusal costs the same time.
// Raises busy when no slot frees before ADeadline.
bool VerifyPassword(std::string_view AStoredHash, std::string_view APassword,
                    std::chrono::steady_clock::time_point ADeadline = std::chrono::steady_clock::time_point::max());

// Spends the time of one check against a hash of the same cost that no password matches: the
// refusal of an unknown user or tenant takes as long as a wrong password.
void VerifyNothing(std::string_view APassword,
                   std::chrono::steady_clock::time_point ADeadline = std::chrono::steady_clock::time_point::max());

// Whether a stored hash is an Argon2id hash at the policy's cost.
bool HasPolicyCost(std::string_view AHash);
// The hash VerifyNothing checks against (for tests).
std::string_view NoPasswordHash();

// Checks that may run at once: the cores (at least 1, at most 2) unless set; 0 restores the default.
// Opens the pool again after StopPasswordChecks.
void SetPasswordSlots(std::size_t ASlots);
// For a server that stops: checks waiting for a slot, and later ones, are refused busy at once.
void StopPasswordChecks();
std::size_t PasswordSlots();

} // namespace kv
