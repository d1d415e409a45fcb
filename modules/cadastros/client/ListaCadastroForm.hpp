#pragma once
// A window listing the records of one class of the module in the list control: search, sort,
// add, edit, duplicate and delete through the class's editor, registered by name.
#include <string>
#include <vector>

#include "forms/uKvForm.hpp"
#include "grid/KvContainer.hpp"

namespace kv {

struct TListaColuna {
    std::string Titulo;
    std::string Propriedade;   // a property of the class
    int Largura = 0;
};

class TListaCadastroForm : public TKvForm {
public:
    TListaCadastroForm(QWidget* AParent, std::string ATitulo, TDataObjectClass AClass, const std::vector<TListaColuna>& AColunas,
                       std::string AEditor);
    // Settings per listed class: the window's place and the list's columns.
    std::string ClassName() const override { return "TListaCadastroForm." + fClass->ClassName(); }
    TKvContainer* Container() const { return fContainer; }

private:
    TDataObjectClass fClass;
    TKvContainer* fContainer;
};

} // namespace kv
