#pragma once
// The module's list pages: one page frame per class (a list control with its columns and
// editor), shown in a page form, which the module opens as a window.
#include <string>

#include "forms/uListaFrame.hpp"
#include "forms/uPaginaForm.hpp"

namespace kv {

// A list frame set up by ADef::Configure (class, columns, editor).
template <class ADef>
class TListaCadastroFrame : public TListaFrame {
public:
    explicit TListaCadastroFrame(QWidget* AOwner = nullptr) : TListaFrame(AOwner) { ADef::Configure(*Container()); }
};

class TListaCadastroForm : public TPaginaForm {
public:
    TListaCadastroForm(QWidget* AParent, const std::string& ATitulo, TDataObjectClass AClass, TPaginaFrameClass AFrame);
    // Settings per listed class: the window's place and the list's columns.
    std::string ClassName() const override { return "TListaCadastroForm." + fClass->ClassName(); }
    // Activation shows the list frame (or refreshes it).
    void SetActive(bool AValue) override;

private:
    TDataObjectClass fClass;
    TPaginaFrameClass fFrame;
};

} // namespace kv
