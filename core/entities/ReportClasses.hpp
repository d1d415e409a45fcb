#pragma once
// Report configurations shared by both ends: a report's own options (title, signatures, grid
// lines), the opening and closing terms of a book, and a composite report ("book") as a list of
// configured reports. Each property carries two annotations: the first makes it an XML attribute;
// the second describes it to the configuration editor (label in Valor, editor kind in Size as a
// TTipoAtributoConfiguracao, an optional RefClass the host picks through a callback); a pick list
// has a third annotation whose Valor holds the choices separated by ";".
#include "dataobjects/ClassesIstrel.hpp"

namespace kv {

enum TTipoAtributoConfiguracao : uint8_t { TacTexto, TacLista, TacCheck };
KV_ENUM(TTipoAtributoConfiguracao)

class TCustomParamReport : public TBaseDataObject {
    KV_CLASS_DECL(TCustomParamReport, TBaseDataObject)
public:
    TCustomParamReport() = default;
    // The title set, or the class title when none is.
    std::string GetTitulo() const;
    void SetTitulo(std::string AValue) { FTitulo = std::move(AValue); }
    bool ExibirAssinaturas = true;

    // The label of a configuration class: its first annotation's Valor, or its name.
    static std::string GetTitle(const TClassInfo& AClass);

private:
    std::string FTitulo;
};
using TCustomParamReportClass = const TClassInfo*;

class TParamReportGrid : public TCustomParamReport {
    KV_CLASS_DECL(TParamReportGrid, TCustomParamReport)
public:
    TParamReportGrid() = default;
    bool LinhasV = true;
    bool LinhasH = true;
    bool EfeitoZebrado = true;
};

class TTermoAberturaConfiguration : public TCustomParamReport {
    KV_CLASS_DECL(TTermoAberturaConfiguration, TCustomParamReport)
public:
    TTermoAberturaConfiguration() { SetTitulo("Termo de Abertura"); }
};

class TTermoEncerramentoConfiguration : public TCustomParamReport {
    KV_CLASS_DECL(TTermoEncerramentoConfiguration, TCustomParamReport)
public:
    TTermoEncerramentoConfiguration() { SetTitulo("Termo de Encerramento"); }
};

class TItemPreparedReportTemplate : public TBaseDataObject {
    KV_CLASS_DECL(TItemPreparedReportTemplate, TBaseDataObject)
public:
    TItemPreparedReportTemplate() = default;
    int32_t Indice = 0;
    std::unique_ptr<TCustomParamReport> Configuracao;
};

class TPreparedReportTemplate : public TBaseDataObject {
    KV_CLASS_DECL(TPreparedReportTemplate, TBaseDataObject)
public:
    TPreparedReportTemplate() : Items(std::make_unique<TList<TItemPreparedReportTemplate>>()) {}
    std::string Titulo;
    int32_t NumLivro = 1;
    int32_t DeslocamentoMargem = 0;
    std::unique_ptr<TList<TItemPreparedReportTemplate>> Items;

    // A new configuration of AClass (normal constructor) in a new item at the end; the item
    // owns it. Fails for a class that is not a report configuration.
    TCustomParamReport* AddParamReport(TCustomParamReportClass AClass);
};

} // namespace kv
