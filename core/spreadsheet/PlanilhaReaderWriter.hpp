#pragma once
// The file form of a spreadsheet: the sheet is copied into this small tree of
// data objects, which is written as XML (attributes named like the properties,
// list items as consecutive children named after their class).
#include <memory>
#include <string>

#include "dataobjects/BaseDataObject.hpp"

namespace kv {

class TSizeColRow : public TBaseDataObject {
    KV_CLASS_DECL(TSizeColRow, TBaseDataObject)
public:
    TSizeColRow() : Size(22) {}
    int32_t AIndex{};
    int32_t Size{};
};

class TColWidth : public TSizeColRow {
    KV_CLASS_DECL(TColWidth, TSizeColRow)
public:
    TColWidth() = default;
};

class TRowHeight : public TSizeColRow {
    KV_CLASS_DECL(TRowHeight, TSizeColRow)
public:
    TRowHeight() = default;
};

class TFontRW : public TBaseDataObject {
    KV_CLASS_DECL(TFontRW, TBaseDataObject)
public:
    TFontRW() = default;
    std::string Name;
    int32_t Size{};
    int32_t Color{};
    bool Bold{};
    bool Italic{};
    bool Underline{};
};

class TBordaRW : public TBaseDataObject {
    KV_CLASS_DECL(TBordaRW, TBaseDataObject)
public:
    TBordaRW() = default;
    int32_t Espessura{};
    int32_t Cor{};
    bool Left{};
    bool Top{};
    bool Right{};
    bool Bottom{};
};

class TCelulaRW : public TBaseDataObject {
    KV_CLASS_DECL(TCelulaRW, TBaseDataObject)
public:
    TCelulaRW() : Font(std::make_unique<TFontRW>()), Borda(std::make_unique<TBordaRW>()) {
        Font->SetParent(this);
        Borda->SetParent(this);
    }
    std::string Text;
    std::string Expressao;
    int32_t Col{};
    int32_t Row{};
    int32_t CorFundo{};
    int32_t Alinhamento{};
    bool WordBreak{};
    int32_t Tipo{};
    std::unique_ptr<TFontRW> Font;
    std::unique_ptr<TBordaRW> Borda;
};

class TParametroRW : public TBaseDataObject {
    KV_CLASS_DECL(TParametroRW, TBaseDataObject)
public:
    TParametroRW() = default;
    std::string Valor;
    int32_t Tipo{};
    std::string Rotulo;
    std::string Nome;
    std::string Classe;
};

class TPlanilhaRW : public TBaseDataObject {
    KV_CLASS_DECL(TPlanilhaRW, TBaseDataObject)
public:
    TPlanilhaRW();
    int32_t NumLinhas{};
    int32_t NumColunas{};
    int32_t AlturaPapel{};
    int32_t LarguraPapel{};
    int32_t MargemEsquerda{};
    int32_t MargemDireita{};
    int32_t MargemSuperior{};
    int32_t MargemInferior{};
    int32_t OrientacaoPapel{};
    std::unique_ptr<TList<TColWidth>> ColWidths;
    std::unique_ptr<TList<TRowHeight>> RowHeights;
    std::unique_ptr<TList<TCelulaRW>> Celulas;
    std::unique_ptr<TList<TParametroRW>> Parametros;

    // The XML document of the tree, and the tree of a document (whatever its
    // root element is named). Raises kv::Exception for text that is not XML.
    std::string ToXML() const;
    static std::unique_ptr<TPlanilhaRW> FromXML(const std::string& AXML);
};

} // namespace kv
