#pragma once
// The wait-screen command a callback message carries, read from the marshalled form the server
// sends ({"type":"ClassesIstrel.TWaitScreenCommandGo","fields":{"FValue":40}}).
#include <memory>

#include "dataobjects/WaitScreen.hpp"

namespace kv {

// None for anything that is not one of the commands.
std::unique_ptr<TWaitScreenCommand> WaitScreenCommandFromJSON(const boost::json::value& AValue);

} // namespace kv
