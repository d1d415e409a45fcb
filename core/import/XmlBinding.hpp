#pragma once
// Typed read-only views over a parsed element tree, one class per element kind:
// a child element is reached by name and an absent one is an empty view, so
// every leaf of a missing branch reads as empty text.
#include <string>

#include <pugixml.hpp>

namespace kv::xmlbind {

class TElementView {
public:
    explicit TElementView(pugi::xml_node node = {}) : FNode(node) {}
    bool Exists() const { return bool(FNode); }

protected:
    std::string Leaf(const char* name) const { return FNode.child(name).child_value(); }
    pugi::xml_node FNode;
};

// The repeated children of one name, in document order.
template <class TView>
class TElementCollection {
public:
    TElementCollection(pugi::xml_node parent, const char* name) : FParent(parent), FName(name) {}

    class iterator {
    public:
        iterator(pugi::xml_node node, const char* name) : FNode(node), FName(name) {}
        TView operator*() const { return TView(FNode); }
        iterator& operator++() {
            FNode = FNode.next_sibling(FName);
            return *this;
        }
        bool operator!=(const iterator& o) const { return FNode != o.FNode; }

    private:
        pugi::xml_node FNode;
        const char* FName;
    };

    iterator begin() const { return iterator(FParent.child(FName), FName); }
    iterator end() const { return iterator(pugi::xml_node(), FName); }
    int Count() const {
        int n = 0;
        for (auto it = begin(); it != end(); ++it) ++n;
        return n;
    }

private:
    pugi::xml_node FParent;
    const char* FName;
};

// Parses well-formed text; a parser error becomes kv::Exception with its description.
void LoadDocument(pugi::xml_document& doc, const std::string& text);

} // namespace kv::xmlbind

#define KV_XML_LEAF(Name) \
    std::string Name() const { return Leaf(#Name); }
#define KV_XML_NODE(Type, Name) \
    Type Name() const { return Type(FNode.child(#Name)); }
#define KV_XML_LIST(Type, Name) \
    ::kv::xmlbind::TElementCollection<Type> Name() const { return {FNode, #Name}; }
