#pragma once
// The pocket calculator of the popup calculator, on the display text alone: keys come in, the new
// display goes out. Numbers are read and written with the explicit format record (',' decimal),
// so "R$ 1.234,56" in an edit reads as 1234.56; the process's locale is never touched. A
// computation that has no finite result is refused with a message and changes nothing.
// No Qt here. Not for use from several threads at once.
#include <string>

#include "services/KvFormatSettings.hpp"

namespace kv {

enum TCalcKey {
    Key0, Key1, Key2, Key3, Key4, Key5, Key6, Key7, Key8, Key9,
    KeyClear, KeyDiv, KeyMul, KeySub, KeyAdd, KeySep, KeyEqual, KeySqrt, KeyInv, KeyPercent, KeySignal, KeyBack,
    KeyNone
};
enum TCalcOperator { OptNone, OptSum, OptSub, OptDiv, OptMul, OptEqual };
enum TCalcFunction { FncSqr, FncPercent, FncInv, FncNone };

class TCalculator {
public:
    explicit TCalculator(const TFormatSettings& AFs = TFormatSettings::Brazil()) : fFs(AFs) {}

    // The display after AKey. Throws kv::Exception ("Impossível dividir por zero", ...) when the
    // key asks for a computation without a finite result; display and stored value stay as they were.
    std::string Execute(TCalcKey AKey, const std::string& ADisplay);
    void Clear();

    double Stored() const { return fStored; }
    TCalcOperator PendingOperator() const { return fOperator; }

private:
    // The display read as a number; 0 when it is not one.
    double Number(const std::string& ADisplay) const;
    std::string Text(double AValue) const;
    std::string RunOperation(const std::string& ADisplay);
    std::string ApplyFunction(const std::string& ADisplay) const;

    TFormatSettings fFs;
    double fStored = 0;
    TCalcOperator fOperator = OptNone;
    TCalcFunction fFunction = FncNone;
    bool fNewEntry = false;
};

} // namespace kv
