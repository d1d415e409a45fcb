// Reads arbitrary JSON into data objects of any registered class: it must
// either give an object (or none) or raise kv::Exception, and an object read
// must write back to a text that reads to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "SerializerFixtures.hpp"
#include "dataobjects/PackageRecords.hpp"
#include "dataobjects/SerializerJson.hpp"

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view json(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<TBaseDataObject> obj;
    try {
        obj = DataObjectFromJSON(json, nullptr);
    } catch (const Exception&) {
        return 0;
    }
    if (!obj) return 0;
    std::string text = obj->Serialize(true, smJSON);
    auto again = DataObjectFromJSON(text, obj->ClassType());
    if (!again || again->Serialize(true, smJSON) != text) std::abort();
    (void)obj->Serialize(false, smXML);
    return 0;
}
