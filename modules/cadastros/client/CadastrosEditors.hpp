#pragma once
// The editors of the sample module's records: establishment (with its address, commercial
// registration and people in charge), person in charge, municipality, state and user.
#include "forms/uCustomDataEdit.hpp"

class QFormLayout;

namespace kv {

class TKvComboBox;
class TKvContainerList;

// Registers the editors by name (child lists and invokers make them by name).
void RegisterCadastrosEditors();
void UnregisterCadastrosEditors();

class TEstadoEditor : public TCustomDataEdit {
public:
    explicit TEstadoEditor(QWidget* AParent = nullptr);
    std::string ClassName() const override { return "TEstadoEditor"; }
    std::string DataClassName() const override { return "ClassesGeral.TEstado"; }
};

class TMunicipioEditor : public TCustomDataEdit {
public:
    explicit TMunicipioEditor(QWidget* AParent = nullptr);
    std::string ClassName() const override { return "TMunicipioEditor"; }
    std::string DataClassName() const override { return "ClassesGeral.TMunicipio"; }
};

class TUsuarioEditor : public TCustomDataEdit {
public:
    explicit TUsuarioEditor(QWidget* AParent = nullptr);
    std::string ClassName() const override { return "TUsuarioEditor"; }
    std::string DataClassName() const override { return "ClassesIstrel.TUser"; }
};

// The user of the sample module: also the establishments the user may or may not see.
class TUsuarioGeralEditor : public TUsuarioEditor {
public:
    explicit TUsuarioGeralEditor(QWidget* AParent = nullptr);
    std::string ClassName() const override { return "TUsuarioGeralEditor"; }
    std::string DataClassName() const override { return "ClassesGeral.TUserGeral"; }
    TKvContainerList* Estabelecimentos() const { return fEstabelecimentos; }

private:
    TKvContainerList* fEstabelecimentos;
};

// One establishment of a user's list.
class TEstabUserEditor : public TCustomDataEdit {
public:
    explicit TEstabUserEditor(QWidget* AParent = nullptr);
    std::string ClassName() const override { return "TEstabUserEditor"; }
    std::string DataClassName() const override { return "ClassesGeral.TEstabUser"; }
    void populateDataObject() override;

private:
    TKvComboBox* fEstabelecimento;
};

class TResponsavelEditor : public TCustomDataEdit {
public:
    explicit TResponsavelEditor(QWidget* AParent = nullptr);
    std::string ClassName() const override { return "TResponsavelEditor"; }
    std::string DataClassName() const override { return "ClassesGeral.TResponsavelEstabelecimento"; }
};

class TEstabelecimentoEditor : public TCustomDataEdit {
public:
    explicit TEstabelecimentoEditor(QWidget* AParent = nullptr);
    std::string ClassName() const override { return "TEstabelecimentoEditor"; }
    std::string DataClassName() const override { return "ClassesGeral.TEstabelecimento"; }
    TKvContainerList* Responsaveis() const { return fResponsaveis; }

private:
    TKvContainerList* fResponsaveis;
};

} // namespace kv
