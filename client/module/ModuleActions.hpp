#pragma once
// The actions a client module offers the main window: what describes one, and the groups the
// window shows them in.
#include <string>
#include <vector>

class QAction;

namespace kv {

// Describes one action of a module.
struct TActionAnnotation {
    std::string Caption;
    std::string GroupName;
    int ImageIndex = -1;
    bool WithSeparator = false;
    std::string Shortcut;   // in the portable text form ("Ctrl+Shift+E"); empty for none
};

// The actions of one group, in the order they were made. The module owns the actions.
class TModuleActionGroup {
public:
    explicit TModuleActionGroup(std::string AName) : Name(std::move(AName)) {}
    std::string Name;
    std::vector<QAction*> ActionList;
};

} // namespace kv
