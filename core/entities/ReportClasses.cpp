/*
 * Registers the report configuration classes with KV_CLASS, giving the editable options the
 * AsAttribute annotation followed by an Editor annotation built from a label and a
 * TTipoAtributoConfiguracao, and giving the two term classes a class annotation that serves as
 * their title. GetTitulo falls back to that class title through GetTitle. AddParamReport creates a
 * configuration from its class info, wraps it in a new item and appends the item to the template's
 * Items.
 */
#include "entities/ReportClasses.hpp"

namespace kv {

namespace {

// The attribute skill, then the editor's label and kind.
Annotation AsAttribute() { return Annotation("", PsAttribute); }
// The editor kind travels as the annotation's integer argument.
Annotation Editor(const char* ALabel, TTipoAtributoConfiguracao AKind) { return Annotation(ALabel, int(AKind)); }

} // namespace

// TParamReportGrid has no class annotation, so an empty title there reads "TParamReportGrid";
// clearing a term's title falls back to its annotation, such as "Termo de Abertura".
std::string TCustomParamReport::GetTitulo() const { return FTitulo.empty() ? GetTitle(*ClassType()) : FTitulo; }

std::string TCustomParamReport::GetTitle(const TClassInfo& AClass) {
    return AClass.Annotations().empty() ? AClass.ClassName() : AClass.Annotations().front().Valor;
}

TCustomParamReport* TPreparedReportTemplate::AddParamReport(TCustomParamReportClass AClass) {
    // A null class or one outside TCustomParamReport's hierarchy raises, naming the class or
    // "nula".
    if (!AClass || !AClass->InheritsFrom(&TCustomParamReport::StaticClass()))
        throw Exception("Classe de configuração inválida: " + (AClass ? AClass->ClassName() : std::string("nula")));
    std::unique_ptr<TObject> made = AClass->Create();
    // The static_cast relies on the InheritsFrom check above.
    auto config = std::unique_ptr<TCustomParamReport>(static_cast<TCustomParamReport*>(made.release()));
    auto item = std::make_unique<TItemPreparedReportTemplate>();
    // Parents are linked before ownership moves: the configuration's parent is the item, and the
    // item's parent is this template.
    item->SetParent(this);
    config->SetParent(item.get());
    // The pointer is taken before the move, because config is empty afterwards.
    TCustomParamReport* out = config.get();
    item->Configuracao = std::move(config);
    // The item's Indice is left at 0.
    Items->Add(std::move(item));
    return out;
}

// Titulo goes through GetTitulo, so reading it yields the class title when none was set.
KV_CLASS(TCustomParamReport, "ReportClasses", (),
    Prop("Titulo", &TCustomParamReport::GetTitulo, &TCustomParamReport::SetTitulo, AsAttribute(), Editor("Título", TacTexto)),
    KV_FIELD(ExibirAssinaturas, AsAttribute(), Editor("Exibir assinaturas", TacCheck)))

KV_CLASS(TParamReportGrid, "ReportClasses", (),
    KV_FIELD(LinhasV, AsAttribute(), Editor("Exibir linhas verticais", TacCheck)),
    KV_FIELD(LinhasH, AsAttribute(), Editor("Exibir linhas horizontais", TacCheck)),
    KV_FIELD(EfeitoZebrado, AsAttribute(), Editor("Efeito zebrado", TacCheck)))

KV_CLASS(TTermoAberturaConfiguration, "ReportClasses", (Annotation("Termo de Abertura")))
KV_CLASS(TTermoEncerramentoConfiguration, "ReportClasses", (Annotation("Termo de Encerramento")))

KV_CLASS(TItemPreparedReportTemplate, "ReportClasses", (),
    KV_FIELD(Indice, AsAttribute()),
    KV_FIELD(Configuracao))

KV_CLASS(TPreparedReportTemplate, "ReportClasses", (),
    KV_FIELD(Titulo, AsAttribute()),
    KV_FIELD(NumLivro, AsAttribute()),
    KV_FIELD(DeslocamentoMargem, AsAttribute()),
    KV_FIELD(Items))

} // namespace kv
