/*
 * Registers the shared business records with the class metadata system. It also gives the records
 * that own sub-objects constructors that create those sub-objects. Each KV_CLASS entry names the
 * class, the unit "ClassesGeral" and an optional table annotation, then lists the properties with
 * a column name, an optional length and further arguments such as PsMerged, PsBinBlob or ClassRef.
 * The constructors build the owned address, commercial registration and lists before any property
 * is set, so a new object has them ready. TEstabelecimento's destructor, with the
 * FreeMatrizOnRelease getter and setter, decides whether the head office that Matriz points to is
 * deleted with the establishment.
 */
#include "entities/ClassesGeral.hpp"

namespace kv {

namespace {
// Default opening term, copied into every new TEstabelecimento's TermoAbertura. The bracketed
// names, such as [TotalPages#], [PageIni] and [DataFim], stay in the text as written.
// [TotalPages#] and [DataFim] each appear twice.
constexpr const char* kTermoAbertura =
    "Contém este livro, [TotalPages#] folhas numeradas por processamento eletrônico, do Nº [PageIni] ao Nº "
    "[TotalPages#] do período de [Dataini] a [DataFim], que servirá de [TituloLivro] número [NumLivro] da empresa "
    "[Estabelecimento] com sede em [MunicipioSede] a [Endereco], CNPJ: [CNPJ], registrada na(o) [Registro], nº de "
    "registro [NumRegistro], em [DataRegistro], inscrição estadual [IE], inscrição municipal [IM], com data de "
    "encerramento do exercício social em [DataFim].";
// Default closing term, copied into TermoEncerramento. It differs from the opening term in the
// verb "serviu" and in having no space between Nº and the page placeholders.
constexpr const char* kTermoEncerramento =
    "Contém este livro, [TotalPages#] folhas numeradas por processamento eletrônico, do Nº[PageIni] ao "
    "Nº[TotalPages#] do período de [Dataini] a [DataFim], que serviu de [TituloLivro] número [NumLivro] da empresa "
    "[Estabelecimento] com sede em [MunicipioSede] a [Endereco], CNPJ: [CNPJ], registrada na(o) [Registro], nº de "
    "registro [NumRegistro], em [DataRegistro], inscrição estadual [IE], inscrição municipal [IM], com data de "
    "encerramento do exercício social em [DataFim].";
} // namespace

// Registers no properties of its own. It gives the ClassesGeral records a common registered base
// under this unit.
KV_CLASS(TGeralObject, "ClassesGeral", ())

KV_CLASS(TEstado, "ClassesGeral", (Annotation("G_ESTADO")),
    CodigoProp(Annotation("ID")),
    Prop("codUF", &TEstado::codUF, Annotation("", 8, true)),
    Prop("Nome", &TEstado::Nome, Annotation("", 60, true)),
    Prop("Sigla", &TEstado::Sigla, Annotation("", 2, true)))

KV_CLASS(TPais, "ClassesGeral", (Annotation("G_PAIS")),
    CodigoProp(Annotation("ID")),
    Prop("codPais", &TPais::codPais, Annotation("CODPAIS", 8, true)),
    Prop("Nome", &TPais::Nome, Annotation("NOME", 60, true)))

KV_CLASS(TMunicipio, "ClassesGeral", (Annotation("G_MUNICIPIO")),
    CodigoProp(Annotation("ID")),
    Prop("codIBGE", &TMunicipio::codIBGE, Annotation("", 8, true)),
    Prop("Nome", &TMunicipio::Nome, Annotation("", 60, true)),
    Prop("Estado", &TMunicipio::Estado, Annotation("", true)))

KV_CLASS(TEndereco, "ClassesGeral", (Annotation("ENDERECO")),
    CodigoProp(Annotation("ID")),
    Prop("Logradouro", &TEndereco::Logradouro, Annotation("", 60)),
    Prop("Numero", &TEndereco::Numero, Annotation("", 16)),
    Prop("Bairro", &TEndereco::Bairro, Annotation("", 60)),
    Prop("Complemento", &TEndereco::Complemento, Annotation("", 60)),
    Prop("CEP", &TEndereco::CEP, Annotation("", 8)),
    Prop("Fone", &TEndereco::Fone, Annotation("", 20)),
    Prop("email", &TEndereco::email, Annotation("", 60)),
    Prop("Fax", &TEndereco::Fax, Annotation("", 60)),
    Prop("site", &TEndereco::site, Annotation("", 128)),
    Prop("Municipio", &TEndereco::Municipio, Annotation("")))

KV_CLASS(TPessoa, "ClassesGeral", (),
    Prop("Nome", &TPessoa::Nome),
    Prop("Endereco", &TPessoa::Endereco))

KV_CLASS(TPessoaFisica, "ClassesGeral", (),
    Prop("CPF", &TPessoaFisica::CPF),
    Prop("RG", &TPessoaFisica::RG))

KV_CLASS(TPessoaJuridica, "ClassesGeral", (),
    Prop("NomeFantasia", &TPessoaJuridica::NomeFantasia),
    Prop("CNPJ", &TPessoaJuridica::CNPJ),
    Prop("IE", &TPessoaJuridica::IE),
    Prop("IEST", &TPessoaJuridica::IEST),
    Prop("IM", &TPessoaJuridica::IM))

// What a constructor makes belongs to the object, as what a reader puts there does.
TContabilista::TContabilista() {
    // TPessoa and TPessoaFisica leave Endereco null. TContabilista is the first class in its chain
    // to create one.
    Endereco = std::make_unique<TEndereco>();
    Endereco->SetParent(this);
}

// The key's annotation passes true besides "ID", unlike the other keys here. Endereco is marked
// PsMerged. CNPJ is declared on TContabilista itself, while CPF and RG come from TPessoaFisica's
// registration.
KV_CLASS(TContabilista, "ClassesGeral", (Annotation("G_CONTABILISTA")),
    CodigoProp(Annotation("ID", true)),
    Prop("Nome", &TContabilista::Nome, Annotation("", 128, true)),
    Prop("Cargo", &TContabilista::Cargo, Annotation("", 64)),
    Prop("CRC", &TContabilista::CRC, Annotation("", 32)),
    Prop("NumSeqCRC", &TContabilista::NumSeqCRC, Annotation("", 32)),
    Prop("CNPJ", &TContabilista::CNPJ, Annotation("", 14)),
    Prop("CPF", &TContabilista::CPF, Annotation("", 11)),
    Prop("ValidadeCRC", &TContabilista::ValidadeCRC, Annotation("")),
    Prop("Endereco", &TContabilista::Endereco, Annotation("", false, PsMerged)))

KV_CLASS(TRegistroComercial, "ClassesGeral", (),
    CodigoProp(Annotation("ID")),
    Prop("Orgao", &TRegistroComercial::Orgao, Annotation("", 60)),
    Prop("TipoOrgao", &TRegistroComercial::TipoOrgao, Annotation("")),
    Prop("Num", &TRegistroComercial::Num, Annotation("", 20)),
    Prop("Data", &TRegistroComercial::Data, Annotation("")))

KV_CLASS(TContabilistaEstabelecimento, "ClassesGeral", (Annotation("G_CONTAB_ESTAB")),
    CodigoProp(Annotation("ID")),
    Prop("idEstabelecimento", &TContabilistaEstabelecimento::idEstabelecimento,
         Annotation("", ClassRef<TEstabelecimento>())),
    Prop("Contabilista", &TContabilistaEstabelecimento::Contabilista, Annotation("", true)),
    Prop("DataInicio", &TContabilistaEstabelecimento::DataInicio, Annotation("")),
    Prop("DataFim", &TContabilistaEstabelecimento::DataFim, Annotation("")))

KV_CLASS(TResponsavelEstabelecimento, "ClassesGeral", (Annotation("G_RESPONSAVEL_ESTAB")),
    CodigoProp(Annotation("ID")),
    Prop("idEstabelecimento", &TResponsavelEstabelecimento::idEstabelecimento,
         Annotation("", ClassRef<TEstabelecimento>())),
    Prop("Nome", &TResponsavelEstabelecimento::Nome, Annotation("", 128, true)),
    Prop("Funcao", &TResponsavelEstabelecimento::Funcao, Annotation("", 64)),
    Prop("CPF", &TResponsavelEstabelecimento::CPF, Annotation("", 32)),
    Prop("CodFuncao", &TResponsavelEstabelecimento::CodFuncao, Annotation("", 3)),
    Prop("AssinaDoc", &TResponsavelEstabelecimento::AssinaDoc, Annotation("")),
    Prop("isSocio", &TResponsavelEstabelecimento::isSocio, Annotation("")),
    Prop("DataEntrada", &TResponsavelEstabelecimento::DataEntrada, Annotation("")),
    Prop("DataSaida", &TResponsavelEstabelecimento::DataSaida, Annotation("")),
    Prop("Email", &TResponsavelEstabelecimento::Email, Annotation("")),
    Prop("RepresentanteLegal", &TResponsavelEstabelecimento::RepresentanteLegal, Annotation("")))

TEstabelecimento::TEstabelecimento()
    : Ativa(true), RegCom(std::make_unique<TRegistroComercial>()),
      Contabilistas(std::make_unique<TList<TContabilistaEstabelecimento>>()),
      Responsaveis(std::make_unique<TList<TResponsavelEstabelecimento>>()), TermoAbertura(kTermoAbertura),
      TermoEncerramento(kTermoEncerramento) {
    // TPessoaJuridica leaves Endereco null, so it is made here. RegCom, both lists and the two
    // terms were already set in the initializer list. Ativa starts true, and Matriz starts empty,
    // which makes a new establishment a head office.
    Endereco = std::make_unique<TEndereco>();
    Endereco->SetParent(this);
    // Endereco and RegCom get this object as parent. The Contabilistas and Responsaveis lists are
    // not given one here.
    RegCom->SetParent(this);
}

// Matriz is a unique_ptr, so without this step every branch would delete its head office when
// destroyed.
TEstabelecimento::~TEstabelecimento() {
    // When FreeMatrizOnRelease has been cleared, the pointer is released without deleting it. A
    // head office shared by several branches is then not deleted by each of them.
    if (fKeepMatriz) (void)Matriz.release();
}

// Matriz is registered as a full nested TEstabelecimento with a trailing true, while
// TEstabelecimentoLeve holds the head office only as a foreign key. isMatriz is read-only and is
// derived from Matriz being empty. FreeMatrizOnRelease goes through the getter and setter, so the
// inverted fKeepMatriz never appears in the stored or serialized form.
KV_CLASS(TEstabelecimento, "ClassesGeral", (Annotation("G_ESTABELECIMENTO")),
    CodigoProp(Annotation("ID")),
    Prop("Nome", &TEstabelecimento::Nome, Annotation("", 128, true)),
    Prop("NomeFantasia", &TEstabelecimento::NomeFantasia, Annotation("", 128)),
    Prop("Endereco", &TEstabelecimento::Endereco, Annotation("", false, PsMerged)),
    Prop("CNPJ", &TEstabelecimento::CNPJ, Annotation("", 16)),
    Prop("CPF", &TEstabelecimento::CPF, Annotation("", 11)),
    Prop("IE", &TEstabelecimento::IE, Annotation("", 14)),
    Prop("IEST", &TEstabelecimento::IEST, Annotation("", 14)),
    Prop("IM", &TEstabelecimento::IM, Annotation("", 15)),
    Prop("Ativa", &TEstabelecimento::Ativa, Annotation("")),
    Prop("RegCom", &TEstabelecimento::RegCom, Annotation("", false, PsMerged)),
    Prop("Matriz", &TEstabelecimento::Matriz, Annotation("", false, PsNormal, true)),
    Prop("Indice", &TEstabelecimento::Indice, Annotation("")),
    Prop("DataImage", &TEstabelecimento::DataImage, Annotation("", false, PsBinBlob)),
    Prop("Contabilistas", &TEstabelecimento::Contabilistas, Annotation("")),
    Prop("Responsaveis", &TEstabelecimento::Responsaveis, Annotation("")),
    Prop("NumeracaoInterna", &TEstabelecimento::NumeracaoInterna, Annotation("", 4)),
    Prop("TermoAbertura", &TEstabelecimento::TermoAbertura, Annotation("", 500)),
    Prop("TermoEncerramento", &TEstabelecimento::TermoEncerramento, Annotation("", 500)),
    PropRO("isMatriz", &TEstabelecimento::isMatriz),
    Prop("FreeMatrizOnRelease", &TEstabelecimento::GetFreeMatrizOnRelease,
         &TEstabelecimento::SetFreeMatrizOnRelease))

KV_CLASS(TEstabelecimentoLeve, "ClassesGeral", (Annotation("G_ESTABELECIMENTO")),
    CodigoProp(Annotation("ID")),
    Prop("Nome", &TEstabelecimentoLeve::Nome, Annotation("", 128, true)),
    Prop("NomeFantasia", &TEstabelecimentoLeve::NomeFantasia, Annotation("", 128)),
    Prop("CNPJ", &TEstabelecimentoLeve::CNPJ, Annotation("", 16)),
    Prop("CPF", &TEstabelecimentoLeve::CPF, Annotation("", 11)),
    Prop("Matriz", &TEstabelecimentoLeve::Matriz, Annotation("", ClassRef<TEstabelecimentoLeve>())),
    Prop("Ativa", &TEstabelecimentoLeve::Ativa, Annotation("")),
    Prop("NumeracaoInterna", &TEstabelecimentoLeve::NumeracaoInterna, Annotation("", 4)))

KV_CLASS(TEstabUser, "ClassesGeral", (Annotation("G_ESTAB_USER")),
    CodigoProp(Annotation("ID")),
    Prop("IdUser", &TEstabUser::IdUser, Annotation("", ClassRef<TUser>())),
    Prop("Estabelecimento", &TEstabUser::Estabelecimento, Annotation("")))

KV_CLASS(TUserGeral, "ClassesGeral", (Annotation("USUARIOS", false, PsMerged)),
    CodigoProp(Annotation("ID")),
    Prop("EstabRestrictMode", &TUserGeral::EstabRestrictMode, Annotation("")),
    Prop("RestrictedsEstabs", &TUserGeral::RestrictedsEstabs, Annotation("")))

TFeriado::TFeriado()
    : TipoData(tdfFixo), Dia(1), DiaSemanaPos(1), Mes(1), Tipo(tfNacional), TransfDiaUtil(ttdNenhum) {}

// GetDataEfetiva and GetOcorrencia are not registered as properties. Only the fields listed here
// take part. The constructor's defaults are a fixed date on day 1 of month 1, DiaSemanaPos 1, type
// tfNacional and TransfDiaUtil ttdNenhum. Municipio is not created there and stays null until set.
KV_CLASS(TFeriado, "ClassesGeral", (Annotation("G_FERIADO")),
    CodigoProp(Annotation("ID")),
    Prop("Descricao", &TFeriado::Descricao, Annotation("", 256, true)),
    Prop("TipoData", &TFeriado::TipoData, Annotation("")),
    Prop("Dia", &TFeriado::Dia, Annotation("")),
    Prop("DiaSemanaPos", &TFeriado::DiaSemanaPos, Annotation("")),
    Prop("Mes", &TFeriado::Mes, Annotation("")),
    Prop("Tipo", &TFeriado::Tipo, Annotation("")),
    Prop("Facultativo", &TFeriado::Facultativo, Annotation("")),
    Prop("Municipio", &TFeriado::Municipio, Annotation("")),
    Prop("UF", &TFeriado::UF, Annotation("", 2)),
    Prop("TransfDiaUtil", &TFeriado::TransfDiaUtil, Annotation("")))

} // namespace kv
