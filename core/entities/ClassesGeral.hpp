#pragma once
// The business records every module shares: addresses, persons, accountants,
// establishments, users' establishment restrictions, states, countries,
// municipalities, commercial registrations and holidays.
#include <optional>

#include "dataobjects/ClassesIstrel.hpp"
#include "dataobjects/EnumDisplay.hpp"

namespace kv {

enum TTipoFeriado : uint8_t { tfMunicipal, tfEstadual, tfNacional, tfOutro };
KV_ENUM(TTipoFeriado)
enum TTipoDataFeriado : uint8_t { tdfFixo, tdfMovel };
KV_ENUM(TTipoDataFeriado)
enum TTipoTransfDiaUtil : uint8_t { ttdNenhum, ttdSabDom, ttdDom };
KV_ENUM(TTipoTransfDiaUtil)
enum TTipoOrgaoRegCom : uint8_t { toJuntaComercial, toCartorio };
KV_ENUM(TTipoOrgaoRegCom)
KV_ENUM_DISPLAY(TTipoOrgaoRegCom, "Junta comercial", "Cartório")
enum TEstabRestrictMode : uint8_t { rmBlock, rmAllow };
KV_ENUM(TEstabRestrictMode)
KV_ENUM_DISPLAY(TEstabRestrictMode, "Bloquear os selecionados", "Permitir só os selecionados")

class TGeralObject : public TBaseDataObject {
    KV_CLASS_DECL(TGeralObject, TBaseDataObject)
public:
    TGeralObject() = default;
};

class TEstado : public TGeralObject {
    KV_CLASS_DECL(TEstado, TGeralObject)
public:
    TEstado() = default;
    std::string codUF;
    std::string Nome;
    std::string Sigla;
};

class TPais : public TGeralObject {
    KV_CLASS_DECL(TPais, TGeralObject)
public:
    TPais() = default;
    std::string codPais;
    std::string Nome;
};

class TMunicipio : public TGeralObject {
    KV_CLASS_DECL(TMunicipio, TGeralObject)
public:
    TMunicipio() : Estado(std::make_unique<TEstado>()) { Estado->SetParent(this); }
    std::string codIBGE;
    std::string Nome;
    std::unique_ptr<TEstado> Estado;
};

class TEndereco : public TGeralObject {
    KV_CLASS_DECL(TEndereco, TGeralObject)
public:
    TEndereco() = default;
    std::string Logradouro;
    std::string Numero;
    std::string Bairro;
    std::string Complemento;
    std::string CEP;
    std::string Fone;
    std::string email;
    std::string Fax;
    std::string site;
    std::unique_ptr<TMunicipio> Municipio;
};

class TPessoa : public TGeralObject {
    KV_CLASS_DECL(TPessoa, TGeralObject)
public:
    TPessoa() = default;
    std::string Nome;
    std::unique_ptr<TEndereco> Endereco;
};

class TPessoaFisica : public TPessoa {
    KV_CLASS_DECL(TPessoaFisica, TPessoa)
public:
    TPessoaFisica() = default;
    std::string CPF;
    std::string RG;
};

class TPessoaJuridica : public TPessoa {
    KV_CLASS_DECL(TPessoaJuridica, TPessoa)
public:
    TPessoaJuridica() = default;
    std::string NomeFantasia;
    std::string CNPJ;
    std::string IE;
    std::string IEST;
    std::string IM;
};

class TContabilista : public TPessoaFisica {
    KV_CLASS_DECL(TContabilista, TPessoaFisica)
public:
    TContabilista();
    std::string Cargo;
    std::string CRC;
    std::string NumSeqCRC;
    std::string CNPJ;
    TDate ValidadeCRC{};
};

class TRegistroComercial : public TGeralObject {
    KV_CLASS_DECL(TRegistroComercial, TGeralObject)
public:
    TRegistroComercial() = default;
    std::string Orgao;
    TTipoOrgaoRegCom TipoOrgao{};
    std::string Num;
    TDate Data{};
};

class TContabilistaEstabelecimento : public TGeralObject {
    KV_CLASS_DECL(TContabilistaEstabelecimento, TGeralObject)
public:
    TContabilistaEstabelecimento() : idEstabelecimento(-1) {}
    TForeignKey idEstabelecimento{};
    std::unique_ptr<TContabilista> Contabilista;
    TDate DataInicio{};
    TDate DataFim{};
};

class TResponsavelEstabelecimento : public TGeralObject {
    KV_CLASS_DECL(TResponsavelEstabelecimento, TGeralObject)
public:
    TResponsavelEstabelecimento() : idEstabelecimento(-1) {}
    TForeignKey idEstabelecimento{};
    std::string Nome;
    std::string Funcao;
    std::string CPF;
    std::string CodFuncao;
    bool AssinaDoc{};
    bool isSocio{};
    TDate DataEntrada{};
    TDate DataSaida{};
    std::string Email;
    bool RepresentanteLegal{};
};

class TEstabelecimento : public TPessoaJuridica {
    KV_CLASS_DECL(TEstabelecimento, TPessoaJuridica)
public:
    TEstabelecimento();
    ~TEstabelecimento() override;
    std::string CPF;
    bool Ativa{};
    std::unique_ptr<TRegistroComercial> RegCom;
    // The head office; none for a head office. Shared by branches when
    // FreeMatrizOnRelease is cleared.
    std::unique_ptr<TEstabelecimento> Matriz;
    int32_t Indice{};
    std::unique_ptr<TMemoryStream> DataImage;
    std::unique_ptr<TList<TContabilistaEstabelecimento>> Contabilistas;
    std::unique_ptr<TList<TResponsavelEstabelecimento>> Responsaveis;
    int32_t NumeracaoInterna{};
    std::string TermoAbertura;
    std::string TermoEncerramento;

    bool isMatriz() const { return !Matriz; }
    bool GetFreeMatrizOnRelease() const { return !fKeepMatriz; }
    void SetFreeMatrizOnRelease(bool Value) { fKeepMatriz = !Value; }

private:
    // Stored inverted so that a blank object (read from XML or JSON) owns
    // its head office like a new one.
    bool fKeepMatriz{};
};

// A light view of G_ESTABELECIMENTO without address, registration and lists.
class TEstabelecimentoLeve : public TGeralObject {
    KV_CLASS_DECL(TEstabelecimentoLeve, TGeralObject)
public:
    TEstabelecimentoLeve() : Matriz(-1) {}
    std::string Nome;
    std::string NomeFantasia;
    std::string CNPJ;
    std::string CPF;
    TForeignKey Matriz{};
    bool Ativa{};
    int32_t NumeracaoInterna{};
};

class TEstabUser : public TBaseDataObject {
    KV_CLASS_DECL(TEstabUser, TBaseDataObject)
public:
    TEstabUser() : IdUser(-1) {}
    TForeignKey IdUser{};
    std::unique_ptr<TEstabelecimentoLeve> Estabelecimento;
};

// Extends the users table with the establishments a user may see.
class TUserGeral : public TUser {
    KV_CLASS_DECL(TUserGeral, TUser)
public:
    TUserGeral() : RestrictedsEstabs(std::make_unique<TList<TEstabUser>>()) {}
    TEstabRestrictMode EstabRestrictMode{};
    std::unique_ptr<TList<TEstabUser>> RestrictedsEstabs;
};

class TFeriado : public TGeralObject {
    KV_CLASS_DECL(TFeriado, TGeralObject)
public:
    TFeriado();
    std::string Descricao;
    TTipoDataFeriado TipoData{};
    // Fixed: day of the month. Movable: weekday, 1 Monday .. 7 Sunday.
    int32_t Dia{};
    // Movable: which occurrence of the weekday in the month (1 = first).
    int32_t DiaSemanaPos{};
    int32_t Mes{};
    TTipoFeriado Tipo{};
    bool Facultativo{};
    std::unique_ptr<TMunicipio> Municipio;
    std::string UF;
    TTipoTransfDiaUtil TransfDiaUtil{};

    // The holiday's date in the year; none for a movable holiday whose
    // occurrence does not exist in that month (a fifth Monday, say).
    std::optional<TDate> GetDataEfetiva(int Ano) const;
    std::string GetOcorrencia() const;
};

} // namespace kv
