#pragma once
// Values as the user reads and types them, under the explicit Brazilian format record, and pick
// lists from the server. No Qt here: the controls and the forms share these rules.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dataobjects/Rtti.hpp"
#include "services/KvFormatSettings.hpp"

namespace kv {

class TClientAdapter;

// One entry of a pick list: the text shown and the key (or ordinal) it stands for.
struct TPickItem {
    std::string Text;
    int Key = -1;
};
using TPickItems = std::vector<TPickItem>;

// The text of a value: empty and object values give ""; enumerations their display name (a
// boolean "sim"/"não"); TDate, TDateTime and TTime in the record's formats; Currency fixed with
// ADigits decimals; other floats the general form; texts unchanged.
std::string ValueToStr(const TValue& AValue, int ADigits, const TFormatSettings& AFs = TFormatSettings::Brazil());

// The pick list of an enumeration by its type name: one item per display name, its ordinal as
// the key; names "-" are left out. Empty when the enumeration declares no names.
TPickItems EnumPickItems(std::string_view ATypeName);

// A GetStrList answer: blank-separated entries quoted with "|" ("||" is a bar inside), each
// "key=text"; a key that is not a number reads -1.
TPickItems ParseStrList(const std::string& AAnswer);

// Fills AItems with GetStrList(AClass, AProperties, ACondition) of the adapter; each text passes
// through AHook when given. "getDataPropertyList: Argumento nulo" without items,
// "método: KvGuiUtils.getDataPropertyList, Erro: Sem adaptador" without adapter.
using TTextHook = std::function<void(std::string&)>;
void GetDataPropertyList(TClientAdapter* AAdapter, TDataObjectClass AClass, const std::string& AProperties,
                         const TTextHook& AHook, TPickItems* AItems, const std::string& ACondition);
void GetDataPropertyList(TClientAdapter* AAdapter, const std::string& AQualifiedClassName,
                         const std::string& AProperties, const TTextHook& AHook, TPickItems* AItems,
                         const std::string& ACondition);

// What a property takes from a text the user typed, by the property's type: integers, dates,
// times, currency and numbers must read in full, or there is no value (never 0 in its place).
// A blank text is 0 for numbers and dates. Currency and numbers may carry "R$", blanks and
// thousands separators that group by three ("1.234,56"); "1.5" is refused, not read as 15.
std::optional<TValue> TextToPropertyValue(const TRttiProperty& AProp, const std::string& AText,
                                          const TFormatSettings& AFs = TFormatSettings::Brazil());

// An amount as the user writes it ("R$ 1.234,56", "-12,5"): the rules of TextToPropertyValue for
// numbers; none when it does not read in full.
std::optional<double> TryStrToAmount(const std::string& AText, const TFormatSettings& AFs = TFormatSettings::Brazil());

// "O valor <text> é inválido": the message of a refused text.
std::string InvalidValueMessage(const std::string& AText);

// "<property> = '<text>'" with every quote in the text doubled.
std::string EqualsCondition(const std::string& APropertyName, const std::string& AText);

} // namespace kv
