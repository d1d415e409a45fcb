// Data objects from clients: any JSON read as any registered class (the first byte picks it)
// gives an object of that class or a descendant, none, or a kv::Exception; an object read
// writes back to a text that reads to the same text.
#include <boost/json.hpp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzClasses.hpp"
#include "base/KvException.hpp"
#include "dataobjects/SerializerJson.hpp"

using namespace kv;
using kv::fuzz::Classes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || Classes().empty()) return 0;
    TDataObjectClass cls = Classes()[data[0] % Classes().size()];
    boost::json::error_code ec;
    boost::json::value v = boost::json::parse(
        std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), ec);
    if (ec) return 0;
    std::unique_ptr<TBaseDataObject> obj;
    try {
        obj = UnmarshalDataObject(v, cls);
    } catch (const Exception&) {
        return 0;
    }
    if (!obj) return 0;
    if (!obj->ClassType()->InheritsFrom(cls)) std::abort();
    std::string text = DataObjectToJSON(obj.get());
    auto again = DataObjectFromJSON(text, cls);
    if (!again || DataObjectToJSON(again.get()) != text) std::abort();
    return 0;
}
