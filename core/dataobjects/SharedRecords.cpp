/*
 * Registers the records shared across modules with the class metadata system. Each KV_CLASS entry
 * gives a class, its unit "ClassesIstrel", an optional table annotation, and its properties with
 * their column annotations. TVelmoraLogger is the only class here with its own constructor, and
 * that constructor stamps DataHora with the current time.
 */
#include "dataobjects/SharedRecords.hpp"

#include "services/KvDateUtils.hpp"

namespace kv {

// TUser maps to the USUARIOS table. UserName maps to the LOGIN column with PsUnique, and Inativo's
// annotation has an empty column name.
KV_CLASS(TUser, "ClassesIstrel", (Annotation("USUARIOS")),
    CodigoProp(Annotation("ID")),
    Prop("UserName", &TUser::UserName, Annotation("LOGIN", true, PsUnique)),
    Prop("Nivel", &TUser::Nivel, Annotation("NIVEL")),
    Prop("UserPassword", &TUser::UserPassword, Annotation("SENHA")),
    Prop("Inativo", &TUser::Inativo, Annotation("")))

KV_CLASS(TUserObject, "ClassesIstrel", (),
    Prop("UserId", &TUserObject::UserId, Annotation("", ClassRef<TUser>(), false, PsAttribute)),
    Prop("DataAlterReg", &TUserObject::DataAlterReg, Annotation("", false, PsAttribute)),
    Prop("DataCriacaoReg", &TUserObject::DataCriacaoReg, Annotation("", false, PsAttribute)))

TVelmoraLogger::TVelmoraLogger() : DataHora(Now()) {}

// UserId refers to TUser through ClassRef, as in TUserObject. Descricao's annotation carries 512,
// and every field except the key is marked PsAttribute.
KV_CLASS(TVelmoraLogger, "ClassesIstrel", (Annotation("LOGGER")),
    CodigoProp(Annotation("ID")),
    Prop("Tipo", &TVelmoraLogger::Tipo, Annotation("", false, PsAttribute)),
    Prop("DataHora", &TVelmoraLogger::DataHora, Annotation("", false, PsAttribute)),
    Prop("UserId", &TVelmoraLogger::UserId, Annotation("", ClassRef<TUser>(), false, PsAttribute)),
    Prop("Descricao", &TVelmoraLogger::Descricao, Annotation("", 512, false, PsAttribute)),
    Prop("Erro", &TVelmoraLogger::Erro, Annotation("", false, PsAttribute)))

KV_CLASS(TKvHelp, "ClassesIstrel", (),
    Prop("HelpData", &TKvHelp::HelpData, Annotation("", true, PsTextBlob)))

KV_CLASS(TKvMessage, "ClassesIstrel", (),
    Prop("Body", &TKvMessage::Body),
    Prop("Date", &TKvMessage::Date),
    Prop("Subject", &TKvMessage::Subject))

} // namespace kv
