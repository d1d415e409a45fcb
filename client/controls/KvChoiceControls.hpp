#pragma once
// The data-aware choice controls: check box, radio group, up-down, combo box (items with keys)
// and the lookup combo box filled from the server. GUI thread only.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QSpinBox>

#include "controls/KvDataControl.hpp"
#include "controls/KvGuiUtils.hpp"

class QButtonGroup;

namespace kv {

class TKvCheckBox : public QCheckBox, public TKvDataControl {
public:
    explicit TKvCheckBox(QWidget* AParent = nullptr);
    TValue GetValue() const override { return TValue::FromBoolean(isChecked()); }
    void SetValue(const TValue& AValue) override;
    bool IsReadOnly() const override { return false; }
};

// One radio button per item; the value is the selected item's key (-1 with none selected).
class TKvRadioGroup : public QGroupBox, public TKvDataControl {
public:
    explicit TKvRadioGroup(QWidget* AParent = nullptr);
    void SetItems(const TPickItems& AItems);
    const TPickItems& Items() const { return fItems; }
    int ItemIndex() const;
    void SetItemIndex(int AIndex);

    TValue GetValue() const override;
    // An enumeration or integer selects the item of that key (none when there is none).
    void SetValue(const TValue& AValue) override;
    bool IsReadOnly() const override { return false; }

private:
    QButtonGroup* fGroup;
    TPickItems fItems;
    const char* fEnumType = nullptr;   // set when the last value written was an enumeration
};

class TKvUpDown : public QSpinBox, public TKvDataControl {
public:
    explicit TKvUpDown(QWidget* AParent = nullptr);
    TValue GetValue() const override;
    void SetValue(const TValue& AValue) override;
    bool IsReadOnly() const override { return false; }
};

// A drop-down list whose items carry keys: enumeration names with their ordinals, a server pick
// list of DataClass, or plain texts.
class TKvComboBox : public QComboBox, public TKvDataControl {
public:
    explicit TKvComboBox(QWidget* AParent = nullptr);

    TDataObjectClass DataClass = nullptr;
    std::string RefPropertyName;
    std::string Condition;
    bool UseNoneValue = false;
    bool ReadOnly = false;

    // Replaces the items ("Nenhum" with the key -1 first when UseNoneValue).
    void SetItems(const TPickItems& AItems);
    // The server pick list of DataClass through the adapter.
    void FillFromServer(TClientAdapter* AAdapter);
    int SelectedKey() const;

    // By the kind last written: an enumeration gives the selected ordinal, an integer (or a
    // DataClass list) the selected key (-1 with none), a text the selected text.
    TValue GetValue() const override;
    void SetValue(const TValue& AValue) override;
    bool IsReadOnly() const override { return ReadOnly; }

private:
    enum class TLastKind { None, Ordinal, Integer, Text, Object };
    void SelectKey(int AKey);
    TLastKind fLast = TLastKind::None;
    const char* fEnumType = "";
};

// A drop-down list of the objects of a class, filled from the server when activated; its value
// is the selected key. Remembers the last choice in the settings file.
class TKvLookUpComboBox : public QComboBox, public TKvDataControl, public IKvActiveControl, public IKvPersistentControl {
public:
    explicit TKvLookUpComboBox(QWidget* AParent = nullptr);

    std::string DataClassName;      // qualified class name of the objects listed
    std::string ListPropertyName;   // their properties shown
    std::string Condition;

    int IdValue() const;
    TValue GetValue() const override { return TValue::FromInteger(IdValue()); }
    // A key of 0 or more selects its item; anything else leaves the selection.
    void SetValue(const TValue& AValue) override;
    bool IsReadOnly() const override { return false; }

    void SetActive(bool AValue) override;
    void SetAdapter(TClientAdapter* AAdapter) override { fAdapter = AAdapter; }
    void SetLocalAdapter(TClientAdapter* AAdapter) override { fLocalAdapter = AAdapter; }
    void Store(TIniFile& AIniFile) override;
    void Load(const TIniFile& AIniFile) override;

private:
    std::string Section() const;
    TClientAdapter* fAdapter = nullptr;
    TClientAdapter* fLocalAdapter = nullptr;
};

} // namespace kv
