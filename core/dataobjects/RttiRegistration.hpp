/*
 * Maps C++ member types to reflected type kinds and names, and builds TRttiProperty records whose
 * untyped accessor slots call back into typed templates. Prop and PropRO copy a member pointer or
 * a getter/setter pair into the property's fAccess bytes. Bind points the property's function
 * slots at a TAccessors instantiation, which copies those bytes back out and converts through
 * TConv. KV_CLASS_DECL and KV_CLASS tie this together: StaticClass builds one TClassInfo on first
 * call, with parent, annotations, properties and both factories, and a static registrar registers
 * it. TList is the owning typed list whose class info comes from its item class.
 */
#pragma once
// Registration helpers: how C++ member types map to reflected type kinds and
// names, owning object lists, and the KV_CLASS_DECL / KV_CLASS macros.
//
//   class TUser : public TBaseDataObject {
//       KV_CLASS_DECL(TUser, TBaseDataObject)
//   public:
//       TUser();                       // the normal constructor
//       std::string UserName;
//       int16_t Nivel{};               // members default to zero: the blank state
//   };
//   KV_CLASS(TUser, "ClassesIstrel", (Annotation("USUARIOS")),
//       CodigoProp(Annotation("ID")),
//       KV_FIELD(UserName, Annotation("LOGIN", true, PsUnique)))
//
// KV_FIELD names the property after its member; Prop("Name", &TUser::Member, ...) gives
// another name.
//
// Blank creation runs TUser(TBlank): only the members' default initializers.
#include <algorithm>
#include <utility>

namespace kv {

// Enumerations name themselves: KV_ENUM(TTipoLogger) inside namespace kv.
template <class E>
struct TEnumName;
// Stringizes the enumeration's spelling into TEnumName, which the enum case of TConv reads. The
// primary template is only declared, so an enum member without this specialization fails to
// compile.
#define KV_ENUM(E)                                          \
    template <>                                             \
    struct TEnumName<E> {                                   \
        static constexpr const char* value = #E;            \
    };

// Lists of data objects owning their items.
class TObjectListBase : public TObject {
public:
    using TObject::TObject;
    // Item count; GetItem returns a pointer the list keeps owning.
    virtual size_t Count() const = 0;
    virtual TBaseDataObject* GetItem(size_t i) const = 0;
    // Refuses an item that is not of the list's item class.
    virtual void AddObject(std::unique_ptr<TBaseDataObject> item) = 0;
    // Takes item i out of the list and hands it to the caller; a list that does not own the
    // item refuses.
    virtual std::unique_ptr<TBaseDataObject> ExtractObject(size_t i) = 0;
    // Puts an item at position i (at most Count()); refuses an item of another class.
    virtual void InsertObject(size_t i, std::unique_ptr<TBaseDataObject> item) = 0;
    // Destroys every owned item.
    virtual void Clear() = 0;
    // Read from the list's own class info, which MakeListClassInfo builds from the item class.
    const TClassInfo* ItemClass() const { return ClassType()->ItemClass(); }
};

const TClassInfo& MakeListClassInfo(const TClassInfo& (*itemClass)(), TClassInfo::Factory create);
// Raised wherever an object of the wrong class is offered to a list or an object member.
[[noreturn]] void RaiseInvalidType();

// Owns each item through unique_ptr. The typed members work with T; the virtual overrides work
// with TBaseDataObject for code that only learns the item class at run time.
template <class T>
class TList : public TObjectListBase {
public:
    TList() = default;
    // Blank construction, as KV_CLASS_DECL gives every registered class; the list starts empty
    // either way.
    explicit TList(TBlank) {}
    static const TClassInfo& StaticClass() {
        // The function-local static builds the class info once per T on first call. The lambda is
        // the factory that makes an empty list.
        static const TClassInfo& info = MakeListClassInfo(&T::StaticClass, []() -> TObject* { return new TList<T>(); });
        return info;
    }
    const TClassInfo* ClassType() const override { return &StaticClass(); }

    size_t Count() const override { return fItems.size(); }
    bool Empty() const { return fItems.empty(); }
    T* operator[](size_t i) const { return fItems[i].get(); }
    T* Add(std::unique_ptr<T> item) { fItems.push_back(std::move(item)); return fItems.back().get(); }
    // The slot is moved out before erasing. Items after i shift down one place, so their indices
    // each drop by one.
    std::unique_ptr<T> Extract(size_t i) {
        auto r = std::move(fItems[i]);
        fItems.erase(fItems.begin() + std::ptrdiff_t(i));
        return r;
    }
    // Unlike Extract, the removed item is destroyed.
    void Delete(size_t i) { fItems.erase(fItems.begin() + std::ptrdiff_t(i)); }
    // Matches by address, not by value, and returns false when the pointer is not in the list.
    bool Remove(const T* item) {
        auto it = std::find_if(fItems.begin(), fItems.end(), [item](const auto& p) { return p.get() == item; });
        if (it == fItems.end()) return false;
        fItems.erase(it);
        return true;
    }
    auto begin() const { return fItems.begin(); }
    auto end() const { return fItems.end(); }

    TBaseDataObject* GetItem(size_t i) const override { return fItems[i].get(); }
    // On a class mismatch the raise happens while item still owns the object, so unwinding
    // destroys it. On success, release hands the same pointer to a new unique_ptr<T>.
    void AddObject(std::unique_ptr<TBaseDataObject> item) override {
        T* typed = dynamic_cast<T*>(item.get());
        if (!typed) RaiseInvalidType();
        item.release();
        fItems.emplace_back(typed);
    }
    // This list always owns its items, so it never refuses here.
    std::unique_ptr<TBaseDataObject> ExtractObject(size_t i) override { return Extract(i); }
    void InsertObject(size_t i, std::unique_ptr<TBaseDataObject> item) override {
        T* typed = dynamic_cast<T*>(item.get());
        if (!typed) RaiseInvalidType();
        item.release();
        // Position i equal to Count() appends. A mismatched item is destroyed as in AddObject.
        fItems.emplace(fItems.begin() + std::ptrdiff_t(i), typed);
    }
    void Clear() override { fItems.clear(); }

private:
    std::vector<std::unique_ptr<T>> fItems;
};

namespace rtti {

// Conversions between a member type and the tagged value.
template <class M, class = void>
struct TConv;

// Ordinal conversion through int64_t. Set casts back to M, so an out-of-range ordinal is narrowed:
// for a uint8_t member, an ordinal of 300 stores 44.
template <class M, TTypeKind K>
struct TOrdConv {
    static constexpr TTypeKind kind = K;
    static constexpr bool ordinal = true, floating = false;
    static int64_t Ord(const M& m) { return static_cast<int64_t>(m); }
    // tn is the property's reflected type name, carried into the tagged value.
    static void Get(const M& m, const char* tn, TValue& v) { v = TValue::FromOrdinal(K, tn, Ord(m)); }
    static void Set(M& m, TValue&& v) { m = static_cast<M>(v.AsOrdinal()); }
};
// Float conversion through double, used for plain doubles and the date and time types; Set
// rebuilds M from the double.
template <class M>
struct TFloatConv {
    static constexpr TTypeKind kind = TTypeKind::tkFloat;
    static constexpr bool ordinal = false, floating = true;
    static double Flt(const M& m) { return static_cast<double>(m); }
    static void Get(const M& m, const char* tn, TValue& v) { v = TValue::FromFloat(tn, Flt(m)); }
    static void Set(M& m, TValue&& v) { m = M(v.AsFloat()); }
};

// Binds a C++ type to its type kind and reflected name on top of TOrdConv.
#define KV_ORD_TYPE(M, K, N)                                          \
    template <>                                                      \
    struct TConv<M> : TOrdConv<M, TTypeKind::K> {                    \
        static constexpr const char* name = N;                       \
    };
// The quoted name is what TypeInfoOf stores as the type name. The serializer compares it, so
// "TPrimaryKey" marks key properties there.
KV_ORD_TYPE(int32_t, tkInteger, "Integer")
KV_ORD_TYPE(int16_t, tkInteger, "SmallInt")
KV_ORD_TYPE(uint8_t, tkInteger, "Byte")
KV_ORD_TYPE(uint16_t, tkInteger, "Word")
KV_ORD_TYPE(uint32_t, tkInt64, "Cardinal")
KV_ORD_TYPE(int64_t, tkInt64, "Int64")
KV_ORD_TYPE(char, tkChar, "Char")
KV_ORD_TYPE(TPrimaryKey, tkInteger, "TPrimaryKey")
KV_ORD_TYPE(TForeignKey, tkInteger, "TForeignKey")
#undef KV_ORD_TYPE

template <>
struct TConv<bool> : TOrdConv<bool, TTypeKind::tkEnumeration> {
    // Booleans are reported as an enumeration kind named "Boolean".
    static constexpr const char* name = "Boolean";
    // Any nonzero ordinal reads as true, so 2 stores true.
    static void Set(bool& m, TValue&& v) { m = v.AsOrdinal() != 0; }
};

// Selected for every enum type through enable_if. Its name comes from TEnumName, so the enum needs
// KV_ENUM.
template <class E>
struct TConv<E, std::enable_if_t<std::is_enum_v<E>>> : TOrdConv<E, TTypeKind::tkEnumeration> {
    static constexpr const char* name = TEnumName<E>::value;
};

#define KV_FLOAT_TYPE(M, N)                        \
    template <>                                   \
    struct TConv<M> : TFloatConv<M> {             \
        static constexpr const char* name = N;    \
    };
// Each of these is reported as tkFloat under its own name.
KV_FLOAT_TYPE(double, "Double")
KV_FLOAT_TYPE(TDate, "TDate")
KV_FLOAT_TYPE(TTime, "TTime")
KV_FLOAT_TYPE(TDateTime, "TDateTime")
KV_FLOAT_TYPE(TDateTimeUTC, "TDateTimeUTC")
#undef KV_FLOAT_TYPE

template <>
struct TConv<Currency> {
    static constexpr TTypeKind kind = TTypeKind::tkFloat;
    static constexpr bool ordinal = false, floating = true;
    static constexpr const char* name = "Currency";
    static double Flt(const Currency& m) { return m.ToDouble(); }
    static void Get(const Currency& m, const char*, TValue& v) { v = TValue::FromCurrency(m); }
    static void Set(Currency& m, TValue&& v) { m = v.AsCurrency(); }
};

template <>
struct TConv<std::string> {
    static constexpr TTypeKind kind = TTypeKind::tkString;
    static constexpr bool ordinal = false, floating = false;
    static constexpr const char* name = "string";
    static void Get(const std::string& m, const char*, TValue& v) { v = TValue::FromString(m); }
    // An empty tagged value yields an empty string. Otherwise the string is taken out of the value
    // rather than copied.
    static void Set(std::string& m, TValue&& v) { m = v.IsEmpty() ? std::string() : v.TakeString(); }
};

// Owned objects: nested data objects, lists, streams.
template <class C>
struct TConv<std::unique_ptr<C>> {
    // The type name is left empty; the object's class is reported through ClassOf instead.
    static constexpr TTypeKind kind = TTypeKind::tkClass;
    static constexpr bool ordinal = false, floating = false;
    static constexpr const char* name = "";
    static const TClassInfo* ClassOf() { return &C::StaticClass(); }
    // The tagged value receives a non-owning pointer; the member keeps ownership.
    static void Get(const std::unique_ptr<C>& m, const char*, TValue& v) { v = TValue::FromObject(m.get()); }
    // The pointer from AsObject is owned from here on by the unique_ptr built around it.
    static void Set(std::unique_ptr<C>& m, TValue&& v) { SetObj(m, std::unique_ptr<TObject>(v.AsObject())); }
    // A null object clears the member and destroys the previous one. An object of another class
    // raises and is destroyed with o. Otherwise the member takes it and destroys what it held.
    static void SetObj(std::unique_ptr<C>& m, std::unique_ptr<TObject> o) {
        if (!o) { m.reset(); return; }
        C* typed = dynamic_cast<C*>(o.get());
        if (!typed) RaiseInvalidType();
        o.release();
        m.reset(typed);
    }
};

// Strips references and qualifiers, so a getter returning const std::string& uses
// TConv<std::string>.
template <class M>
using TBare = std::remove_cvref_t<M>;

// ClassOf is filled in only for class kinds; other kinds leave it default.
template <class M>
TTypeInfo TypeInfoOf() {
    using Cv = TConv<TBare<M>>;
    TTypeInfo t;
    t.Kind = Cv::kind;
    t.Name = Cv::name;
    if constexpr (Cv::kind == TTypeKind::tkClass) t.ClassOf = &Cv::ClassOf;
    return t;
}

// Raised when a property is read as a number or assigned an object that its type cannot provide or
// take.
[[noreturn]] void RaiseNotOrdinal(const TRttiProperty& p);
[[noreturn]] void RaiseNotFloat(const TRttiProperty& p);
[[noreturn]] void RaiseNotObject(const TRttiProperty& p);

// Accessor bodies shared by fields and getter/setter pairs: Read gives the
// member's value, Write stores one.
template <class Access, class M>
struct TAccessors {
    using Cv = TConv<M>;
    // Access supplies Read, Write and WriteObj for either a field or a getter/setter pair, and Cv
    // converts. The property's type name travels into the value.
    static void Get(const TRttiProperty& p, const TObject* o, TValue& v) { Cv::Get(Access::Read(p, o), p.fType.Name, v); }
    static void Set(const TRttiProperty& p, TObject* o, TValue&& v) {
        // For object members, ownership of the object in v goes straight to WriteObj. Other kinds
        // are converted into a zero-initialised temporary and handed to Write once, so a setter
        // sees only the final value.
        if constexpr (Cv::kind == TTypeKind::tkClass) {
            Access::WriteObj(p, o, std::unique_ptr<TObject>(v.AsObject()));
        } else {
            M m{};
            Cv::Set(m, std::move(v));
            Access::Write(p, o, std::move(m));
        }
    }
    // Chosen at compile time: strings, floats and objects raise instead of returning.
    static int64_t Ord(const TRttiProperty& p, const TObject* o) {
        if constexpr (Cv::ordinal) return Cv::Ord(Access::Read(p, o));
        else RaiseNotOrdinal(p);
    }
    static double Flt(const TRttiProperty& p, const TObject* o) {
        // Ordinals widen to double, so an int16_t of 7 reads as 7.0. Strings and objects raise.
        if constexpr (Cv::floating) return Cv::Flt(Access::Read(p, o));
        else if constexpr (Cv::ordinal) return double(Cv::Ord(Access::Read(p, o)));
        else RaiseNotFloat(p);
    }
    // Only object members accept an object; every other kind raises.
    static void SetObj(const TRttiProperty& p, TObject* o, std::unique_ptr<TObject> obj) {
        if constexpr (Cv::kind == TTypeKind::tkClass) Access::WriteObj(p, o, std::move(obj));
        else RaiseNotObject(p);
    }
};

template <class C, class M>
struct TFieldAccess {
    using MP = M C::*;
    // Copies the member pointer back out of fAccess. It is valid only for a property built by the
    // field Prop with the same C and M. Read and Write then cast o to C without checking.
    static MP Ptr(const TRttiProperty& p) { MP mp; std::memcpy(&mp, p.fAccess, sizeof mp); return mp; }
    static const M& Read(const TRttiProperty& p, const TObject* o) { return static_cast<const C*>(o)->*Ptr(p); }
    static void Write(const TRttiProperty& p, TObject* o, M&& m) { static_cast<C*>(o)->*Ptr(p) = std::move(m); }
    static void WriteObj(const TRttiProperty& p, TObject* o, std::unique_ptr<TObject> obj) {
        // This does nothing for non-object members, and TAccessors calls it only for object kinds.
        if constexpr (TConv<M>::kind == TTypeKind::tkClass) TConv<M>::SetObj(static_cast<C*>(o)->*Ptr(p), std::move(obj));
    }
};

template <class C, class R, class S>
struct TMethodAccess {
    using M = TBare<R>;
    using GP = R (C::*)() const;
    using SP = void (C::*)(S);
    // The getter is at offset zero.
    static GP Getter(const TRttiProperty& p) { GP g; std::memcpy(&g, p.fAccess, sizeof g); return g; }
    // The setter follows the getter at offset sizeof(GP), as the getter/setter Prop lays them out.
    static SP Setter(const TRttiProperty& p) { SP s; std::memcpy(&s, p.fAccess + sizeof(GP), sizeof s); return s; }
    // Returns the getter's result by value.
    static M Read(const TRttiProperty& p, const TObject* o) { return (static_cast<const C*>(o)->*Getter(p))(); }
    static void Write(const TRttiProperty& p, TObject* o, M&& m) { (static_cast<C*>(o)->*Setter(p))(std::move(m)); }
    // An object cannot be assigned through a getter/setter property; both Set and SetObj raise for
    // it.
    static void WriteObj(const TRttiProperty&, TObject*, std::unique_ptr<TObject>) { RaiseInvalidType(); }
};

// The fold expression pushes the annotations in argument order.
template <class... A>
std::vector<Annotation> Anns(A&&... a) {
    std::vector<Annotation> v;
    v.reserve(sizeof...(A));
    (v.push_back(std::forward<A>(a)), ...);
    return v;
}

// A read-only property gets null fSet and fSetObj. fGetOrd and fGetFloat are always bound and
// raise at call time when the kind does not fit.
template <class Acc, class M>
void Bind(TRttiProperty& p, bool writable) {
    using X = TAccessors<Acc, M>;
    p.fGet = &X::Get;
    p.fSet = writable ? &X::Set : nullptr;
    p.fGetOrd = &X::Ord;
    p.fGetFloat = &X::Flt;
    p.fSetObj = writable ? &X::SetObj : nullptr;
}

// A field property.
template <class C, class M, class... A>
TRttiProperty Prop(std::string name, M C::*field, A&&... anns) {
    // Rejects member functions, whose pointers also match the M C::* form.
    static_assert(!std::is_function_v<M>);
    TRttiProperty p(std::move(name), TypeInfoOf<M>(), Anns(std::forward<A>(anns)...));
    // The member pointer is stored as raw bytes, so it must fit in fAccess.
    static_assert(sizeof(field) <= sizeof(p.fAccess));
    std::memcpy(p.fAccess, &field, sizeof field);
    Bind<TFieldAccess<C, M>, M>(p, true);
    return p;
}

// A property read and written through methods.
template <class C, class R, class S, class... A>
TRttiProperty Prop(std::string name, R (C::*getter)() const, void (C::*setter)(S), A&&... anns) {
    using M = TBare<R>;
    TRttiProperty p(std::move(name), TypeInfoOf<M>(), Anns(std::forward<A>(anns)...));
    // Both method pointers are stored back to back, so their combined size must fit.
    static_assert(sizeof(getter) + sizeof(setter) <= sizeof(p.fAccess));
    std::memcpy(p.fAccess, &getter, sizeof getter);
    std::memcpy(p.fAccess + sizeof getter, &setter, sizeof setter);
    Bind<TMethodAccess<C, R, S>, M>(p, true);
    return p;
}

// A read-only property.
template <class C, class R, class... A>
TRttiProperty PropRO(std::string name, R (C::*getter)() const, A&&... anns) {
    using M = TBare<R>;
    TRttiProperty p(std::move(name), TypeInfoOf<M>(), Anns(std::forward<A>(anns)...));
    std::memcpy(p.fAccess, &getter, sizeof getter);
    // Only the getter is stored. The setter type const M& just completes TMethodAccess; it is
    // never read because writable is false.
    Bind<TMethodAccess<C, R, const M&>, M>(p, false);
    return p;
}

// Properties are moved in argument order, which is their declaration order in KV_CLASS.
template <class... P>
std::vector<TRttiProperty> Props(P&&... p) {
    std::vector<TRttiProperty> v;
    v.reserve(sizeof...(P));
    (v.push_back(std::move(p)), ...);
    return v;
}

template <class T>
const TClassInfo* ParentOf() {
    // A class whose Inherited is TObject has no parent. Any other base must have its own
    // StaticClass, that is, be registered too.
    if constexpr (std::is_same_v<typename T::Inherited, TObject>) return nullptr;
    else return &T::Inherited::StaticClass();
}

template <class T>
TClassInfo::Factory NormalFactory() {
    // Abstract classes get no factory and cannot be created through their class info.
    if constexpr (std::is_abstract_v<T>) return nullptr;
    else return []() -> TObject* { return new T(); };
}

template <class T>
TClassInfo::Factory BlankFactory() {
    // Runs the TBlank constructor, which KV_CLASS_DECL chains to Base(TBlank) all the way up. Only
    // default member initializers run.
    if constexpr (std::is_abstract_v<T>) return nullptr;
    else return []() -> TObject* { return new T(TBlank{}); };
}

} // namespace rtti
} // namespace kv

// In the class body: blank constructor, class info, ClassType.
#define KV_CLASS_DECL(Class, Base)                                                      \
public:                                                                                 \
    using Inherited = Base;                                                             \
    explicit Class(::kv::TBlank b) : Base(b) {}                                         \
    static const ::kv::TClassInfo& StaticClass();                                       \
    const ::kv::TClassInfo* ClassType() const override { return &StaticClass(); }       \
                                                                                        \
private:

// Next to the class (inside namespace kv): its unit, class annotations in
// parentheses, then its own properties in declaration order.
#define KV_CLASS(Class, Unit, ClassAnns, ...)                                                   \
    const ::kv::TClassInfo& Class::StaticClass() {                                             \
        using namespace ::kv::rtti;                                                            \
        using KvSelf [[maybe_unused]] = Class;                                                 \
        static const ::kv::TClassInfo info(#Class, Unit, ParentOf<Class>(), Anns ClassAnns,   \
                                           Props(__VA_ARGS__), NormalFactory<Class>(),         \
                                           BlankFactory<Class>());                             \
        return info;                                                                           \
    }                                                                                          \
    static const ::kv::TClassRegistrar kv_registrar_##Class(Class::StaticClass());

// A property of KV_CLASS named after its member: KV_FIELD(Nome, Annotation("NOME", 60)).
#define KV_FIELD(Member, ...) Prop(#Member, &KvSelf::Member __VA_OPT__(, ) __VA_ARGS__)
