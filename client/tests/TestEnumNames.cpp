// Display names of enumerations, as the controls show them.
#include <gtest/gtest.h>

#include "dataobjects/EnumDisplay.hpp"
#include "dataobjects/Rtti.hpp"

namespace kv {
// snForaDaLista gets no display name below, so it tests a value past the end of the name list.
enum TSimNaoTeste : uint8_t { snSim, snIndefinido, snNao, snForaDaLista };
KV_ENUM(TSimNaoTeste)
KV_ENUM_DISPLAY(TSimNaoTeste, "Sim", "-", "Não")
enum TSemNomesTeste : uint8_t { tsA, tsB };
// Registered without KV_ENUM_DISPLAY, so none of its values has a display name.
KV_ENUM(TSemNomesTeste)

namespace {

TEST(EnumNames, DisplayNamesInValueOrder) {
    EXPECT_EQ(EnumDisplayName(snSim), "Sim");
    EXPECT_EQ(EnumDisplayName(snIndefinido), "-");
    EXPECT_EQ(EnumDisplayName(snNao), "Não");
    // Values past the given names, and enums with no names at all, give an empty string instead of
    // failing.
    EXPECT_EQ(EnumDisplayName(snForaDaLista), "");
    EXPECT_EQ(EnumDisplayName(tsB), "");
    EXPECT_STREQ(TEnumName<TSimNaoTeste>::value, "TSimNaoTeste");
}

} // namespace
} // namespace kv
