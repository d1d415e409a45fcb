#pragma once
// A list of data objects that links to objects owned elsewhere (tables that
// depend on a table, extension tables). Items that the list creates itself,
// when it is read from XML or cloned, are owned by it.
#include "dataobjects/ClassesIstrel.hpp"

namespace kv {

template <class T>
class TRefList : public TObjectListBase {
public:
    TRefList() = default;
    explicit TRefList(TBlank) {}
    static const TClassInfo& StaticClass() {
        static const TClassInfo& info =
            MakeListClassInfo(&T::StaticClass, []() -> TObject* { return new TRefList<T>(); });
        return info;
    }
    const TClassInfo* ClassType() const override { return &StaticClass(); }

    size_t Count() const override { return fItems.size(); }
    bool Empty() const { return fItems.empty(); }
    T* operator[](size_t i) const { return fItems[i]; }
    auto begin() const { return fItems.begin(); }
    auto end() const { return fItems.end(); }
    // A link to an object owned elsewhere.
    void Add(T* item) { fItems.push_back(item); }

    TBaseDataObject* GetItem(size_t i) const override { return fItems[i]; }
    void AddObject(std::unique_ptr<TBaseDataObject> item) override {
        T* typed = dynamic_cast<T*>(item.get());
        if (!typed) RaiseInvalidType();
        item.release();
        fOwned.emplace_back(typed);
        fItems.push_back(typed);
    }
    std::unique_ptr<TBaseDataObject> ExtractObject(size_t i) override {
        auto it = std::find_if(fOwned.begin(), fOwned.end(), [&](const auto& p) { return p.get() == fItems[i]; });
        if (it == fOwned.end()) RaiseInvalidType();   // a link: owned elsewhere
        std::unique_ptr<TBaseDataObject> r(it->release());
        fOwned.erase(it);
        fItems.erase(fItems.begin() + std::ptrdiff_t(i));
        return r;
    }
    void InsertObject(size_t i, std::unique_ptr<TBaseDataObject> item) override {
        T* typed = dynamic_cast<T*>(item.get());
        if (!typed) RaiseInvalidType();
        item.release();
        fOwned.emplace_back(typed);
        fItems.insert(fItems.begin() + std::ptrdiff_t(i), typed);
    }
    void Clear() override {
        fItems.clear();
        fOwned.clear();
    }

private:
    std::vector<T*> fItems;
    std::vector<std::unique_ptr<T>> fOwned;
};

} // namespace kv
