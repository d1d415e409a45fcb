#pragma once
// Small records shared by every module: users, user-stamped objects, the log
// of user actions, help texts and messages.
#include "dataobjects/BaseDataObject.hpp"

namespace kv {

enum TTipoLogger : uint8_t { tlaDelete, tlaUpdate, tlaInsert, tlaError };
KV_ENUM(TTipoLogger)
enum TSerialMode : uint8_t { smXML, smJSON };
KV_ENUM(TSerialMode)

class TUser : public TBaseDataObject {
    KV_CLASS_DECL(TUser, TBaseDataObject)
public:
    TUser() = default;
    std::string UserName;
    int16_t Nivel{};
    std::string UserPassword;
    bool Inativo{};
};

// Base of records that carry who created or changed them.
class TUserObject : public TBaseDataObject {
    KV_CLASS_DECL(TUserObject, TBaseDataObject)
public:
    TUserObject() : UserId(-1) {}
    TForeignKey UserId{};
    TDateTime DataAlterReg{};
    TDateTime DataCriacaoReg{};
};

class TVelmoraLogger : public TBaseDataObject {
    KV_CLASS_DECL(TVelmoraLogger, TBaseDataObject)
public:
    TVelmoraLogger();
    TTipoLogger Tipo{};
    TDateTime DataHora{};
    TForeignKey UserId{};
    std::string Descricao;
    int32_t Erro{};
};

class TKvHelp : public TBaseDataObject {
    KV_CLASS_DECL(TKvHelp, TBaseDataObject)
public:
    TKvHelp() = default;
    std::string HelpData;
};

class TKvMessage : public TBaseDataObject {
    KV_CLASS_DECL(TKvMessage, TBaseDataObject)
public:
    TKvMessage() = default;
    std::string Body;
    TDate Date{};
    std::string Subject;
};

} // namespace kv
