#pragma once
// The data-aware text controls: the edit (also a currency edit), the mask edit, the date edit,
// the memo, the search edit and the foreign-key display. GUI thread only.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include "controls/KvDataControl.hpp"
#include "controls/KvGuiUtils.hpp"

class QCalendarWidget;

namespace kv {

class TKvObjectInvoker;
class TSearchResultForm;

class TKvEdit : public QLineEdit, public TKvDataControl {
public:
    explicit TKvEdit(QWidget* AParent = nullptr);

    int Digits = 2;   // decimals of numbers and amounts written into the edit

    TValue GetValue() const override;
    // An empty value empties the text; a Currency value turns the edit into a currency edit.
    void SetValue(const TValue& AValue) override;
    bool IsReadOnly() const override { return isReadOnly(); }
    void SetReadOnly(bool AValue);

    bool IsCurrencyEdit() const { return fCurrency; }
    void SetCurrencyEdit(bool AValue);
    // The text as an amount or number; none when it does not read in full.
    std::optional<Currency> AsCurrency() const;
    std::optional<double> AsFloat() const;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;

private:
    bool fCurrency = false;
};

class TKvMaskEdit : public TKvEdit {
public:
    explicit TKvMaskEdit(QWidget* AParent = nullptr) : TKvEdit(AParent) {}
    // With AutoMask, the value read leaves out the mask's literal characters and blanks.
    bool AutoMask = false;
    TValue GetValue() const override;
};

// A date in dd/MM/yyyy with a calendar button inside the edit; date 0 shows as an empty field.
class TKvDateEdit : public TKvMaskEdit {
public:
    explicit TKvDateEdit(QWidget* AParent = nullptr);
    void SetValue(const TValue& AValue) override;
    // The date typed; none when the field is empty or not a date.
    std::optional<double> Date() const;
    // Without a change notice.
    void SetDate(double ADate);
    void ShowCalendar();

private:
    QPointer<QCalendarWidget> fCalendar;
};

class TKvMemo : public QPlainTextEdit, public TKvDataControl {
public:
    explicit TKvMemo(QWidget* AParent = nullptr);
    TValue GetValue() const override;
    void SetValue(const TValue& AValue) override;
    bool IsReadOnly() const override { return isReadOnly(); }

private:
    bool fSetting = false;
};

// Finds an object by the text typed and hands it to its invoker. Enter, up and down arrows
// search at once; leaving the edit searches without a window and marks a miss on the edit.
// With a result window, typing shows it under the edit on the invoker's class with the row of the
// typed text current; Enter or the up arrow move into it, and its choice goes to the invoker.
class TKvEditSearch : public TKvEdit {
public:
    explicit TKvEditSearch(QWidget* AParent = nullptr);

    QPointer<TKvObjectInvoker> LinkLabel;
    std::string Condition;
    std::function<void(TKvEditSearch*)> OnSearch;
    // Kept when closed; the edit gives it its class and adapter the first time it shows.
    QPointer<TSearchResultForm> SearchPopupForm;

    void SetValue(const TValue& AValue) override;
    // The text is a search, not data: the invoker carries what was found, so nothing is stored.
    TValue GetValue() const override { return {}; }
    // Builds the condition (unless OnSearch sets it) and hands the object found to the invoker;
    // AWaitWindow false: the lookup runs without a window and answers later. With a result
    // window, its choice is what is found.
    void DoSearch(bool AWaitWindow = true);
    // The condition of the last search.
    const std::string& LastCondition() const { return fLastCondition; }
    bool PopupShows() const;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    void keyReleaseEvent(QKeyEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;

private:
    void ShowPopup();
    void ClosePopup();
    // The result window's choice goes to the invoker; the search is done with it.
    void TakePopupObject();
    void Found(std::unique_ptr<TBaseDataObject> AObject);
    TClientAdapter* Adapter() const;
    std::string fEnterText;
    std::string fLastCondition;
    QPointer<QWidget> fDefaultButton;
    bool fEntered = false;       // the focus is the edit's within its window
    bool fInPopup = false;       // the focus went into the result window
    bool fHandlingKey = false;
};

// Shows a property of the object a key names; read-only. The key is fetched by the form or panel
// together with the other keys of the window.
class TKvForeignKeyShow : public TKvEdit, public IKvKeyedControl {
public:
    explicit TKvForeignKeyShow(QWidget* AParent = nullptr);
    std::string DataClass;         // qualified class name of the object shown
    std::string RefPropertyName;   // its property shown as text

    int Value() const { return fValue; }
    TValue GetValue() const override { return TValue::FromInteger(fValue); }
    // An integer becomes the key (-1 and an empty text for anything else).
    void SetValue(const TValue& AValue) override;
    bool IsReadOnly() const override { return true; }

    TDataObjectClass PendingClass() const override;
    int PendingKey() const override { return fValue; }
    void Resolve(const TBaseDataObject* AObject) override;

private:
    int fValue = -1;
    bool fPending = false;
};

} // namespace kv
