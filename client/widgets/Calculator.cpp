/*
 * Implements the calculator's key handling on the display text. Execute copies the whole
 * calculator and empties the display when a new number starts. It then applies the key, using
 * RunOperation to fold the display into the stored value with the pending operator and
 * ApplyFunction to transform the display. The copy is written back only when nothing threw. Finite
 * turns an infinite or NaN result into an Exception.
 */
#include "widgets/Calculator.hpp"

#include <cmath>

#include "controls/KvGuiUtils.hpp"
#include "base/KvException.hpp"
#include "services/KvNumberFormat.hpp"

namespace kv {

namespace {

double Finite(double AValue) {
    if (!std::isfinite(AValue)) throw Exception("Resultado fora do limite da calculadora");
    return AValue;
}

} // namespace

void TCalculator::Clear() {
    fStored = 0;
    fOperator = OptNone;
    fFunction = FncNone;
    fNewEntry = false;
}

// "5," is 5 while its decimals are being typed.
double TCalculator::Number(const std::string& ADisplay) const {
    std::string text = ADisplay;
    if (!text.empty() && text.back() == fFs.DecimalSeparator) text.pop_back();
    return TryStrToAmount(text, fFs).value_or(0);
}

std::string TCalculator::Text(double AValue) const { return FloatToStr(AValue, fFs); }

std::string TCalculator::Execute(TCalcKey AKey, const std::string& ADisplay) {
    // Work on copies: a refused computation leaves the calculator as it was.
    TCalculator next = *this;
    std::string display = ADisplay;
    // After a function key the result stays and the next key edits it. After an operator key the
    // display is emptied first, so "12", +, 7 shows "7", not "127".
    if (next.fFunction != FncNone) {
        next.fFunction = FncNone;
    } else if (next.fNewEntry) {
        display.clear();
        next.fNewEntry = false;
    }
    switch (AKey) {
    case KeyClear:
        next.Clear();
        display = "0";
        break;
    case KeyDiv:
    case KeyMul:
    case KeySub:
    case KeyAdd:
        // The pending operator runs before the new one is stored, so keys chain from left to right
        // without precedence. For example, 2 + 3 × first computes 5, then stores ×.
        display = next.RunOperation(display);
        next.fOperator = AKey == KeyDiv ? OptDiv : AKey == KeyMul ? OptMul : AKey == KeySub ? OptSub : OptSum;
        next.fNewEntry = true;
        break;
    case KeyEqual:
        display = next.RunOperation(display);
        // With OptEqual pending, the next operator key ignores the display and continues from the
        // stored result.
        next.fOperator = OptEqual;
        break;
    case KeySep:
        // A number gets at most one separator.
        if (display.find(fFs.DecimalSeparator) == std::string::npos) display += fFs.DecimalSeparator;
        break;
    case KeySqrt:
        // Function keys only mark the function; it is applied to the display at the end of
        // Execute.
        next.fFunction = FncSqr;
        break;
    case KeyInv:
        next.fFunction = FncInv;
        break;
    case KeyPercent:
        next.fFunction = FncPercent;
        break;
    case KeySignal:
        // The minus sign is toggled through the first character: "-12" loses it, and "12" gets one
        // in front.
        if (display.find('-') != std::string::npos)
            display.erase(0, 1);
        else
            display.insert(0, 1, '-');
        break;
    case KeyBack:
        if (!display.empty()) display.pop_back();
        // Deleting the last digit leaves "0", never an empty display.
        if (display.empty()) display = "0";
        break;
    case KeyNone:
        break;
    default:
        // A lone "0" is replaced rather than extended, so 0 then 5 gives "5".
        if (display == "0") display.clear();
        // Key0 to Key9 are consecutive, so the offset from Key0 is the digit.
        display += char('0' + (AKey - Key0));
        break;
    }
    if (next.fFunction != FncNone) display = next.ApplyFunction(display);
    *this = next;
    return display;
}

std::string TCalculator::RunOperation(const std::string& ADisplay) {
    double x = Number(ADisplay);
    switch (fOperator) {
    case OptNone:
        // The first operator only stores the display.
        fStored = x;
        return ADisplay;
    case OptEqual:
        break;
    case OptSum:
        fStored = Finite(fStored + x);
        break;
    case OptSub:
        fStored = Finite(fStored - x);
        break;
    case OptMul:
        fStored = Finite(fStored * x);
        break;
    case OptDiv:
        if (x == 0) throw Exception("Impossível dividir por zero");
        fStored = Finite(fStored / x);
        break;
    }
    return Text(fStored);
}

std::string TCalculator::ApplyFunction(const std::string& ADisplay) const {
    double x = Number(ADisplay);
    switch (fFunction) {
    case FncSqr:
        if (x < 0) throw Exception("Impossível calcular a raiz quadrada de um número negativo");
        return Text(std::sqrt(x));
    case FncPercent:
        // Percent is taken of the stored value. For example, 200 + 10 % shows 20, and = then gives
        // 220.
        return Text(Finite(x * fStored / 100));
    case FncInv:
        if (x == 0) throw Exception("Impossível dividir por zero");
        return Text(Finite(1 / x));
    case FncNone:
        break;
    }
    return ADisplay;
}

} // namespace kv
