#pragma once
// The wait-screen commands in the marshalled form of objects that callback messages carry
// ({"type":"ClassesIstrel.TWaitScreenCommandGo","id":1,"fields":{"FValue":40}}): the server
// writes them, the client reads them.
#include <memory>

#include "dataobjects/WaitScreen.hpp"

namespace kv {

boost::json::value WaitScreenCommandToJSON(const TWaitScreenCommand& ACommand);

// None for anything that is not one of the commands.
std::unique_ptr<TWaitScreenCommand> WaitScreenCommandFromJSON(const boost::json::value& AValue);

} // namespace kv
