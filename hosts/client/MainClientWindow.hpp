#pragma once
// The main window of the client program: a tab per action group of the loaded modules with
// their actions as buttons, the same actions in the menus (with their shortcuts and mnemonics),
// who is logged in where, and the modules that could not be loaded.
#include <QMainWindow>
#include <memory>
#include <vector>

#include "module/KvModule.hpp"

class QLabel;
class QTabWidget;

namespace kv {

class TMainClientWindow : public QMainWindow {
public:
    TMainClientWindow(const std::string& AUser, const std::string& AServer);
    // Adds the action groups of the modules to the ribbon and the menus; the window keeps them.
    void AddModules(std::vector<std::unique_ptr<TKvModule>> AModules);
    const std::vector<std::unique_ptr<TKvModule>>& Modules() const { return fModules; }
    QTabWidget* Ribbon() const { return fRibbon; }
    // A module that could not be loaded, named above the actions: the user sees why its actions
    // are missing, not an empty window.
    void AddLoadFailure(const std::string& AText);
    QString LoadFailures() const;

private:
    QTabWidget* fRibbon;
    QLabel* fFailures;
    std::vector<std::unique_ptr<TKvModule>> fModules;
};

} // namespace kv
