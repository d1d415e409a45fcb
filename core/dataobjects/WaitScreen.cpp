#include "dataobjects/WaitScreen.hpp"

#include <boost/json/value.hpp>

namespace kv {

boost::json::value TKvCallback::Execute(const boost::json::value& Arg) const { return fMethod(Arg); }

} // namespace kv
