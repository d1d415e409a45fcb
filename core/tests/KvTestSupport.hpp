#pragma once
// Helpers shared by the tests of every library.
#include <string>

#include "dataobjects/KvException.hpp"

namespace kv::test {

// The message of the kv::Exception that f raises, or "(no exception)".
template <class F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(no exception)";
}

} // namespace kv::test
