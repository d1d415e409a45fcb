#pragma once
// Starting the client program and replacing the launcher itself, without a shell: an argument
// vector reaches the program as it is, whatever characters a login holds, and secrets travel on
// the client's standard input, where no other user of the machine can read them.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "clientlauncher/LoginSettings.hpp"

namespace kv {

inline constexpr const char* kClientProgram = "KvMainClient";

// The client program's arguments: folder, server, user, tenant and how the server is trusted (its
// CA file or the accepted fingerprint; never a password).
std::vector<std::string> ClientArguments(const std::filesystem::path& ABase, const TLoginSettings& ALogin);

// Starts AProgram with AArgs (argv[0] excluded) in its own folder, not waited for; each line
// of AInput is written to its standard input, which is then closed. Raises an Exception naming
// the program and the system's reason when it cannot be started.
pid_t StartProgram(const std::filesystem::path& AProgram, const std::vector<std::string>& AArgs,
                   const std::vector<std::string>& AInput);

// KvMainClient of ABase with the login: the password on the first line of its input, the
// tenant's password on the second.
pid_t StartClient(const std::filesystem::path& ABase, const TLoginSettings& ALogin);

// The running client programs of this user started from ABase (never another folder's).
std::vector<pid_t> RunningClients(const std::filesystem::path& ABase);

// When "<launcher>.new" exists beside the running launcher: renames it over the launcher and
// runs it in place of this process with the same arguments. Returns (with the reason) only when
// that could not be done; the current launcher then goes on.
std::string ApplyNewLauncher(char** argv);

} // namespace kv
