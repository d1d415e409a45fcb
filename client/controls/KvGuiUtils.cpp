/*
 * Turns values into the text users read and typed text back into values, under the format record
 * passed in, and builds pick lists from enumerations and from the server's GetStrList answers.
 * PlainAmount is the shared step that strips a typed amount down to something the float and
 * currency readers accept. TryStrToAmount and TextToPropertyValue both go through it, so "1.5" is
 * refused the same way in both. ParseStrList decodes the server answer, and GetDataPropertyList
 * fetches it through the adapter and hands each text to the hook.
 */
#include "controls/KvGuiUtils.hpp"

#include <cmath>
#include <limits>

#include "dataobjects/DataObjectInfo.hpp"
#include "dataobjects/EnumDisplay.hpp"
#include "proxy/KvClientClasses.hpp"
#include "services/KvDateUtils.hpp"
#include "services/KvNumberFormat.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {

// True for the empty string and for text made only of blanks, underscores, slashes and colons, so
// an unfilled date or time mask such as "__/__/____" counts as blank.
bool IsBlank(const std::string& s) { return s.find_first_not_of(" _/:") == std::string::npos; }

// The amount without the currency symbol, blanks and well-placed thousands separators; none when
// a separator does not group exactly three digits of the integer part.
std::optional<std::string> PlainAmount(std::string s, const TFormatSettings& fs) {
    s = ReplaceAll(s, fs.CurrencyString, "");
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    // With no decimal separator, dec is npos and substr takes the whole text as the integer part.
    std::size_t dec = out.find(fs.DecimalSeparator);
    std::string intPart = out.substr(0, dec);
    // Without thousands separators there are no groups to check, and the float reader judges the
    // rest.
    if (intPart.find(fs.ThousandSeparator) == std::string::npos) return out;
    std::size_t start = (!intPart.empty() && (intPart[0] == '-' || intPart[0] == '+')) ? 1 : 0;
    std::string digits;
    std::size_t group = 0;
    bool first = true;
    // The loop runs one step past the end so that the last group is closed and checked like the
    // others. Example with '.' for thousands and ',' for decimals: "1.234,56" gives groups "1"
    // then "234", the digits "1234", and the result "1234,56". "1.5" closes a second group of 1
    // and is refused.
    for (std::size_t i = start; i <= intPart.size(); ++i) {
        if (i == intPart.size() || intPart[i] == fs.ThousandSeparator) {
            // The first group may hold 1 to 3 digits, and every later group exactly 3. A leading
            // separator (".234") leaves the first group empty and is refused.
            if ((first && (group == 0 || group > 3)) || (!first && group != 3)) return std::nullopt;
            first = false;
            group = 0;
            continue;
        }
        digits += intPart[i];
        ++group;
    }
    return intPart.substr(0, start) + digits + (dec == std::string::npos ? "" : out.substr(dec));
}

} // namespace

std::optional<double> TryStrToAmount(const std::string& AText, const TFormatSettings& AFs) {
    auto plain = PlainAmount(Trim(AText), AFs);
    if (!plain) return std::nullopt;
    auto v = TryStrToFloat(*plain, AFs);
    // Overflowing or non-finite results are refused, as if the text did not read.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::string InvalidValueMessage(const std::string& AText) { return "O valor " + AText + " é inválido"; }

std::string EqualsCondition(const std::string& APropertyName, const std::string& AText) {
    return APropertyName + " = " + QuotedStr(AText);
}

std::string ValueToStr(const TValue& AValue, int ADigits, const TFormatSettings& AFs) {
    switch (AValue.Kind()) {
    case TTypeKind::tkUnknown:
    case TTypeKind::tkClass:
    case TTypeKind::tkPointer:
        return {};
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64:
        return std::to_string(AValue.AsOrdinal());
    case TTypeKind::tkChar:
        return std::string(1, char(AValue.AsOrdinal()));
    case TTypeKind::tkEnumeration: {
        std::string_view type = AValue.TypeName();
        // Boolean is an enumeration but has no display names of its own, so it gets fixed yes/no
        // words.
        if (type == "Boolean") return AValue.AsBoolean() ? "sim" : "não";
        auto names = EnumDisplayNames(type);
        auto n = std::size_t(AValue.AsOrdinal());
        // An ordinal past the declared names gives an empty text rather than failing.
        return n < names.size() ? names[n] : std::string();
    }
    case TTypeKind::tkFloat: {
        std::string_view type = AValue.TypeName();
        if (type == "Currency") return CurrToStrF(AValue.AsCurrency(), TFloatFormat::ffFixed, ADigits, AFs);
        double v = AValue.AsFloat();
        if (type == "TDate") return DateToStr(v, AFs);
        if (type == "TDateTime") return DateTimeToStr(v, AFs);
        if (type == "TTime") return TimeToStr(v, AFs);
        return FloatToStr(v, AFs);
    }
    case TTypeKind::tkString:
        return AValue.AsString();
    }
    return {};
}

TPickItems EnumPickItems(std::string_view ATypeName) {
    TPickItems items;
    auto names = EnumDisplayNames(ATypeName);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] != "-") items.push_back({names[i], int(i)});
    return items;
}

TPickItems ParseStrList(const std::string& AAnswer) {
    TPickItems items;
    std::size_t i = 0;
    while (i < AAnswer.size()) {
        if (AAnswer[i] == ' ') {
            ++i;
            continue;
        }
        std::string entry;
        // A quoted entry runs to the next single bar, where a doubled bar adds one bar to the
        // text. For example "1=a |2=b c||d|" gives "1=a" and then "2=b c|d". An entry with no
        // closing bar runs to the end of the answer.
        if (AAnswer[i] == '|') {
            for (++i; i < AAnswer.size(); ++i) {
                if (AAnswer[i] == '|') {
                    if (i + 1 < AAnswer.size() && AAnswer[i + 1] == '|') {
                        entry += '|';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                entry += AAnswer[i];
            }
        } else {
            // An unquoted entry ends at the next blank. When there is none, end is npos, substr
            // takes the rest, and i moves to the end.
            std::size_t end = AAnswer.find(' ', i);
            entry = AAnswer.substr(i, end - i);
            i = end == std::string::npos ? AAnswer.size() : end;
        }
        std::size_t eq = entry.find('=');
        // With no '=' in the entry, eq is npos and the whole entry is read as the key, and the
        // text is left empty. So "5" gives key 5 and text "". Keys outside the int range become
        // -1.
        auto key = TryStrToInt64(entry.substr(0, eq));
        items.push_back({eq == std::string::npos ? std::string() : entry.substr(eq + 1),
                         key && *key >= std::numeric_limits<int>::min() && *key <= std::numeric_limits<int>::max()
                             ? int(*key)
                             : -1});
    }
    return items;
}

void GetDataPropertyList(TClientAdapter* AAdapter, TDataObjectClass AClass, const std::string& AProperties,
                         const TTextHook& AHook, TPickItems* AItems, const std::string& ACondition) {
    if (!AItems) throw Exception("getDataPropertyList: Argumento nulo");
    if (!AAdapter) throw Exception("método: KvGuiUtils.getDataPropertyList, Erro: Sem adaptador");
    // Cleared first, so the list stays empty if GetStrList throws.
    AItems->clear();
    *AItems = ParseStrList(AAdapter->GetStrList(AClass, AProperties, ACondition));
    if (AHook)
        for (auto& item : *AItems) AHook(item.Text);
}

void GetDataPropertyList(TClientAdapter* AAdapter, const std::string& AQualifiedClassName,
                         const std::string& AProperties, const TTextHook& AHook, TPickItems* AItems,
                         const std::string& ACondition) {
    // Resolves the class from its qualified name and delegates to the overload above.
    GetDataPropertyList(AAdapter, TDataObjectInfo::GetDataClass(AQualifiedClassName), AProperties, AHook, AItems,
                        ACondition);
}

std::optional<TValue> TextToPropertyValue(const TRttiProperty& AProp, const std::string& AText,
                                          const TFormatSettings& AFs) {
    std::string_view type = AProp.TypeName();
    std::string text = Trim(AText);
    switch (AProp.Kind()) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64: {
        if (text.empty()) return TValue::FromOrdinal(AProp.Kind(), AProp.fType.Name, 0);
        auto v = TryStrToInt64(text);
        if (!v) return std::nullopt;
        // Only tkInteger is held to the 32-bit range; tkInt64 takes any value TryStrToInt64 reads.
        if (AProp.Kind() == TTypeKind::tkInteger &&
            (*v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()))
            return std::nullopt;
        return TValue::FromOrdinal(AProp.Kind(), AProp.fType.Name, *v);
    }
    case TTypeKind::tkEnumeration: {
        // Unlike integers, a blank text here does not read, so an empty enumeration text has no
        // value. Negative ordinals are refused.
        auto v = TryStrToInt64(text);
        if (!v || *v < 0) return std::nullopt;
        return TValue::FromOrdinal(TTypeKind::tkEnumeration, AProp.fType.Name, *v);
    }
    case TTypeKind::tkFloat: {
        // Uses IsBlank, so an unfilled date mask also reads as date 0.
        if (IsBlank(text)) {
            if (type == "Currency") return TValue::FromCurrency(Currency{});
            return TValue::FromFloat(AProp.fType.Name, 0);
        }
        std::optional<double> v;
        // Dates and times go to their own readers and skip PlainAmount, whose separator rules
        // would not fit them.
        if (type == "TDate")
            v = TryStrToDate(text, AFs);
        else if (type == "TDateTime")
            v = TryStrToDateTime(text, AFs);
        else if (type == "TTime")
            v = TryStrToTime(text, AFs);
        else {
            auto plain = PlainAmount(text, AFs);
            if (!plain) return std::nullopt;
            if (type == "Currency") {
                auto c = TryStrToCurr(*plain, AFs);
                if (!c) return std::nullopt;
                return TValue::FromCurrency(*c);
            }
            v = TryStrToFloat(*plain, AFs);
        }
        if (!v || !std::isfinite(*v)) return std::nullopt;
        return TValue::FromFloat(AProp.fType.Name, *v);
    }
    case TTypeKind::tkChar:
        if (AText.empty()) return std::nullopt;
        // Reads the first character of the untrimmed text, so a leading blank is taken as the
        // character.
        return TValue::FromOrdinal(TTypeKind::tkChar, AProp.fType.Name, (unsigned char)AText[0]);
    case TTypeKind::tkString:
        // Strings keep the untrimmed text, blanks included.
        return TValue::FromString(AText);
    default:
        return std::nullopt;
    }
}

} // namespace kv
