// Reads arbitrary XML into data objects: it must either fill the object or
// raise kv::Exception, and what it read must write and read back stably.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "SerializerFixtures.hpp"
#include "dataobjects/PackageRecords.hpp"

using namespace kv;

namespace {
const TClassInfo* const kClasses[] = {
    &TIstrelSystemInfo::StaticClass(), &TKvPackage::StaticClass(),   &TTestOwner::StaticClass(),
    &TTestDerived::StaticClass(),      &TNamedProps::StaticClass(),  &TFilteredOwner::StaticClass(),
    &TKvHelp::StaticClass(),           &TVelmoraLogger::StaticClass(), &TUser::StaticClass(),
};

std::string ReadAndWrite(const TClassInfo& cls, const std::string& xml) {
    auto obj = NewBlank(cls);
    obj->LoadFromXML(xml);
    return obj->Serialize(false, smXML);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const TClassInfo& cls = *kClasses[data[0] % std::size(kClasses)];
    std::string xml(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string first;
    try {
        first = ReadAndWrite(cls, xml);
    } catch (const Exception&) {
        return 0;
    }
    // Values settle after one pass (a tiny float becomes 0, a text is trimmed);
    // from then on writing and reading must not change anything.
    std::string second = ReadAndWrite(cls, first);
    if (ReadAndWrite(cls, second) != second) std::abort();
    return 0;
}
