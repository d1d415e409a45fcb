#include "support/PersistFixture.hpp"

namespace kv::test {

TFilialTeste::TFilialTeste()
    : Endereco(std::make_unique<TEndereco>()), Itens(std::make_unique<TList<TFilialItemTeste>>()) {}

KV_CLASS(TFilialTeste, "PersistFixture", (Annotation("T_FILIAL")),
    CodigoProp(Annotation("ID")),
    Prop("Nome", &TFilialTeste::Nome, Annotation("", 60, true)),
    Prop("Endereco", &TFilialTeste::Endereco, Annotation("", false, PsMerged)),
    Prop("Observacao", &TFilialTeste::Observacao, Annotation("", false, PsTextBlob)),
    Prop("Valor", &TFilialTeste::Valor, Annotation("")),
    Prop("Abertura", &TFilialTeste::Abertura, Annotation("")),
    Prop("Itens", &TFilialTeste::Itens, Annotation("")))

KV_CLASS(TFilialItemTeste, "PersistFixture", (Annotation("T_FILIAL_ITEM")),
    CodigoProp(Annotation("ID")),
    Prop("idFilial", &TFilialItemTeste::idFilial, Annotation("", ClassRef<TFilialTeste>())),
    Prop("Descricao", &TFilialItemTeste::Descricao, Annotation("", 60)),
    Prop("Quantidade", &TFilialItemTeste::Quantidade, Annotation("")))

namespace {

std::string Address(const std::string& p) {
    return p + "_LOGRADOURO VARCHAR(60), " + p + "_NUMERO VARCHAR(16), " + p + "_BAIRRO VARCHAR(60), " + p +
           "_COMPLEMENTO VARCHAR(60), " + p + "_CEP VARCHAR(8), " + p + "_FONE VARCHAR(20), " + p +
           "_EMAIL VARCHAR(60), " + p + "_FAX VARCHAR(60), " + p + "_SITE VARCHAR(128), " + p +
           "_MUNICIPIO INTEGER REFERENCES G_MUNICIPIO(ID)";
}

} // namespace

void CreateTestTables(db::TFbConnection& conn) {
    const std::string key = "ID INTEGER NOT NULL PRIMARY KEY";
    const std::vector<std::string> ddl = {
        "CREATE TABLE USUARIOS (" + key + ", LOGIN VARCHAR(255) NOT NULL UNIQUE, NIVEL INTEGER, SENHA VARCHAR(255), "
        "INATIVO SMALLINT)",
        "CREATE TABLE G_ESTADO (" + key + ", CODUF VARCHAR(8) NOT NULL, NOME VARCHAR(60) NOT NULL, SIGLA VARCHAR(2) NOT NULL)",
        "CREATE TABLE G_MUNICIPIO (" + key + ", CODIBGE VARCHAR(8) NOT NULL, NOME VARCHAR(60) NOT NULL, "
        "ESTADO INTEGER NOT NULL REFERENCES G_ESTADO(ID))",
        "CREATE TABLE G_CONTABILISTA (" + key + ", NOME VARCHAR(128) NOT NULL, CARGO VARCHAR(64), CRC VARCHAR(32), "
        "NUMSEQCRC VARCHAR(32), CNPJ VARCHAR(14), CPF VARCHAR(11), VALIDADECRC DATE, " + Address("ENDERECO") + ")",
        "CREATE TABLE G_ESTABELECIMENTO (" + key + ", NOME VARCHAR(128) NOT NULL, NOMEFANTASIA VARCHAR(128), " +
        Address("ENDERECO") + ", CNPJ VARCHAR(16), CPF VARCHAR(11), IE VARCHAR(14), IEST VARCHAR(14), IM VARCHAR(15), "
        "ATIVA SMALLINT, REGCOM_ORGAO VARCHAR(60), REGCOM_TIPOORGAO SMALLINT, REGCOM_NUM VARCHAR(20), REGCOM_DATA DATE, "
        "MATRIZ INTEGER REFERENCES G_ESTABELECIMENTO(ID), INDICE INTEGER, DATAIMAGE BLOB SUB_TYPE 0, "
        "NUMERACAOINTERNA INTEGER, TERMOABERTURA VARCHAR(500), TERMOENCERRAMENTO VARCHAR(500))",
        "CREATE TABLE G_CONTAB_ESTAB (" + key + ", IDESTABELECIMENTO INTEGER REFERENCES G_ESTABELECIMENTO(ID), "
        "CONTABILISTA INTEGER NOT NULL REFERENCES G_CONTABILISTA(ID), DATAINICIO DATE, DATAFIM DATE)",
        "CREATE TABLE G_RESPONSAVEL_ESTAB (" + key + ", IDESTABELECIMENTO INTEGER REFERENCES G_ESTABELECIMENTO(ID), "
        "NOME VARCHAR(128) NOT NULL, FUNCAO VARCHAR(64), CPF VARCHAR(32), CODFUNCAO VARCHAR(3), ASSINADOC SMALLINT, "
        "ISSOCIO SMALLINT, DATAENTRADA DATE, DATASAIDA DATE, EMAIL VARCHAR(255), REPRESENTANTELEGAL SMALLINT)",
        "CREATE TABLE T_FILIAL (" + key + ", NOME VARCHAR(60) NOT NULL, " + Address("ENDERECO") +
        ", OBSERVACAO BLOB SUB_TYPE 1 SEGMENT SIZE 4096 CHARACTER SET ISO8859_1, VALOR DOUBLE PRECISION, "
        "ABERTURA DATE, USERID INTEGER REFERENCES USUARIOS(ID), DATAALTERREG TIMESTAMP, DATACRIACAOREG TIMESTAMP)",
        "CREATE TABLE T_FILIAL_ITEM (" + key + ", IDFILIAL INTEGER REFERENCES T_FILIAL(ID), DESCRICAO VARCHAR(60), "
        "QUANTIDADE DOUBLE PRECISION)",
    };
    for (const auto& s : ddl) conn.ExecuteImmediate(s);
    for (const char* t : {"USUARIOS", "G_ESTADO", "G_MUNICIPIO", "G_CONTABILISTA", "G_ESTABELECIMENTO", "G_CONTAB_ESTAB",
                          "G_RESPONSAVEL_ESTAB", "T_FILIAL", "T_FILIAL_ITEM"})
        conn.ExecuteImmediate(std::string("CREATE SEQUENCE GEN_") + t);
}

} // namespace kv::test
