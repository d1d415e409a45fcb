#pragma once
// The JSON form of data objects, in which they travel between client and
// server. The layout is described where it is written (SerializerJson.cpp).
#include <memory>
#include <string>
#include <string_view>

#include "dataobjects/BaseDataObject.hpp"

namespace boost::json {
class value;
}

namespace kv {

// The object as JSON text; "null" for none.
std::string DataObjectToJSON(const TBaseDataObject* AObject);
void MarshalDataObject(const TBaseDataObject* AObject, boost::json::value& AOut);

// The object of a JSON text or value, which must be of AExpected (or a
// descendant); none for JSON null. Raises a clear error for malformed JSON, a
// class that is not a registered data object, another class, or a field value
// of the wrong kind.
std::unique_ptr<TBaseDataObject> DataObjectFromJSON(std::string_view AText, TDataObjectClass AExpected);
std::unique_ptr<TBaseDataObject> UnmarshalDataObject(const boost::json::value& AValue, TDataObjectClass AExpected);
// Fills an existing object; the text must be of the object's own class.
void FillDataObjectFromJSON(TBaseDataObject* AObject, std::string_view AText);

template <class T>
std::unique_ptr<T> DataObjectFromJSON(std::string_view AText) {
    auto o = DataObjectFromJSON(AText, &T::StaticClass());
    return std::unique_ptr<T>(static_cast<T*>(o.release()));
}

} // namespace kv
