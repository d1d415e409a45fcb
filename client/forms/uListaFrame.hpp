#pragma once
// A page content that is one list control filling the frame; the page's numbered actions drive
// the list (0 add, 1 edit, 2 delete, 3 and 4 report, 5 reload). Descendants set the list up in
// their constructor. GUI thread only.
#include "forms/uPaginaFrame.hpp"

namespace kv {

class TKvContainer;

class TListaFrame : public TPaginaFrame {
public:
    explicit TListaFrame(QWidget* AOwner = nullptr);
    TKvContainer* Container() const { return fContainer; }
    void ExecAction(int AActionID) override;

private:
    TKvContainer* fContainer;
};

} // namespace kv
