/*
 * Tests the JSON form of wait screen commands. WaitScreenCommandToJSON writes each command as an
 * object with its qualified type, id 1 and a fields object. WaitScreenCommandFromJSON reads that
 * back into a command of the same type, or returns nothing for any other value. One test
 * round-trips each command type, and the other feeds malformed values that must not become
 * commands.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <memory>

#include "dataobjects/WaitScreenJson.hpp"

using namespace kv;
namespace json = boost::json;

namespace {

// Make is a factory, so each case can build one fresh command for writing and another for
// comparing types.
struct TRoundTrip {
    std::function<std::unique_ptr<TWaitScreenCommand>()> Make;
    const char* Wire;
};

} // namespace

// What the server writes is exactly what the client reads back.
TEST(WaitScreenCommand, RoundTrips) {
    const TRoundTrip cases[] = {
        {[] { return std::make_unique<TWaitScreenCommandTitle>("Fechamento"); },
         R"({"type":"ClassesIstrel.TWaitScreenCommandTitle","id":1,"fields":{"FTitle":"Fechamento"}})"},
        {[] { return std::make_unique<TWaitScreenCommandJob>("Lendo notas çã"); },
         R"({"type":"ClassesIstrel.TWaitScreenCommandJob","id":1,"fields":{"FJob":"Lendo notas çã"}})"},
        {[] { return std::make_unique<TWaitScreenCommandJob>(""); },
         R"({"type":"ClassesIstrel.TWaitScreenCommandJob","id":1,"fields":{"FJob":""}})"},
        {[] { return std::make_unique<TWaitScreenCommandGo>(75); },
         R"({"type":"ClassesIstrel.TWaitScreenCommandGo","id":1,"fields":{"FValue":75}})"},
        {[] { return std::make_unique<TWaitScreenCommandGo>(-1); },
         R"({"type":"ClassesIstrel.TWaitScreenCommandGo","id":1,"fields":{"FValue":-1}})"},
        {[] { return std::make_unique<TWaitScreenCommandCount>(200); },
         R"({"type":"ClassesIstrel.TWaitScreenCommandCount","id":1,"fields":{"FValue":200}})"},
        {[] { return std::make_unique<TWaitScreenCommandClose>(); },
         R"({"type":"ClassesIstrel.TWaitScreenCommandClose","id":1,"fields":{}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Wire);
        json::value written = WaitScreenCommandToJSON(*c.Make());
        // The serialized text is compared whole, so key order and number forms matter as well as
        // the values.
        EXPECT_EQ(json::serialize(written), c.Wire);
        auto read = WaitScreenCommandFromJSON(written);
        ASSERT_TRUE(read);
        // typeid on the dereferenced pointers compares dynamic classes, so reading must rebuild
        // the exact command type and not a base.
        EXPECT_EQ(typeid(*read), typeid(*c.Make()));
        // Writing the read command again must give the same JSON value.
        EXPECT_EQ(WaitScreenCommandToJSON(*read), written);
    }
}

TEST(WaitScreenCommand, OtherValuesAreNoCommand) {
    // Cases are non-objects, no fields, FValue as a string, another command's field, FTitle as a
    // number, a class that is no command, a non-string type and fields as an array.
    const char* cases[] = {
        "null",
        "40",
        R"("Fechamento")",
        R"({"type":"ClassesIstrel.TWaitScreenCommandGo"})",
        R"({"type":"ClassesIstrel.TWaitScreenCommandGo","fields":{"FValue":"40"}})",
        R"({"type":"ClassesIstrel.TWaitScreenCommandGo","fields":{"FJob":"x"}})",
        R"({"type":"ClassesIstrel.TWaitScreenCommandTitle","fields":{"FTitle":7}})",
        R"({"type":"ClassesIstrel.TUser","fields":{"FValue":1}})",
        R"({"type":7,"fields":{}})",
        R"({"type":"ClassesIstrel.TWaitScreenCommandClose","fields":[]})",
    };
    for (const char* c : cases) EXPECT_FALSE(WaitScreenCommandFromJSON(json::parse(c))) << c;
}
