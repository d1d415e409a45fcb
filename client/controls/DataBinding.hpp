#pragma once
// Moving values between data objects and controls by property path, shared by the editors and
// the data panels. A text the property's type cannot read is refused, never stored as 0.
#include <string>

#include "controls/KvDataControl.hpp"

namespace kv {

// A control's text its property refused; Control is the control to mark.
class EInvalidInput : public TBalloonException {
public:
    EInvalidInput(QWidget* AControl, const std::string& APath, const std::string& AText);
    std::string Path;
    std::string Text;
};

// The value at a property path of an object: one name, or names joined by "." through object
// properties; an empty value when an object on the way is absent. The first name must be a
// property: "<class>: Propriedade não encontrada: <path>".
TValue ReadPath(TObject* AObject, const std::string& APath);

// Stores a control's value into the property at APath of AObject (walking the path):
// an integer into an enumeration is that ordinal, into a data-object property that object's key
// (-1 clears it); a text is read by the property's type (refused: EInvalidInput); the object the
// property already holds is left as it is (the control edited it in place), another object is
// copied in; an empty value stores nothing. False when nothing was stored.
bool StoreValue(TObject* AObject, const std::string& APath, const TValue& AValue, QWidget* AControl);

// Makes sure a list property of the object holds a list, so a control edits the object's own.
void EnsureList(TObject* AObject, const std::string& APath);

} // namespace kv
