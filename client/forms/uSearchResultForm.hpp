#pragma once
// The result window of a search edit: the records of one class in a list in return mode, shown
// under the edit while the user types there, with the row of the typed text made current. Enter
// on a row closes it with that row's object; Escape, or leaving it for another window, closes it
// without. It is kept when closed, rows and all, for the next search. GUI thread only.
#include <QPointer>

#include "forms/uKvForm.hpp"

namespace kv {

class TKvContainer;

class TSearchResultForm : public TKvForm {
public:
    explicit TSearchResultForm(QWidget* AParent = nullptr);
    std::string ClassName() const override { return "TSearchResultForm"; }
    TKvContainer* Container() const { return fContainer; }
    // Reads the rows of the class (unless the list names its own) through the adapter; the rows
    // are read once and kept.
    void ListClass(const std::string& AClassName, TClientAdapter* AAdapter);

    // The control the window belongs to: it shows under it and hands the focus back to it. The
    // window becomes a window of the control's window (which then owns it), so a modal editor
    // does not block it.
    void Attach(QWidget* AControl);
    QWidget* Attached() const { return fAttached; }
    // Shows under the attached control, at least as wide as it and inside the screen (above the
    // control when there is no room below); the focus stays where it is.
    void Popup();
    // Moves the focus into the list.
    void TakeFocus();
    using TKvForm::Locate;
    // The first row whose property starts with the value (texts without regard to case or
    // accents) becomes current; once the rows are in when they are still arriving.
    bool Locate(const std::string& AValue, const std::string& APropertyName);

    // Closing hands the focus back to the attached control when the window had it or closes
    // with a choice.
    void done(int AResult) override;

protected:
    // The place follows the control, not the settings or the parent's centre.
    void showEvent(QShowEvent* AEvent) override { QDialog::showEvent(AEvent); }
    void changeEvent(QEvent* AEvent) override;
    void paintEvent(QPaintEvent* AEvent) override;
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    void FocusAttached();
    bool HasFocus() const;
    TKvContainer* fContainer;
    QPointer<QWidget> fAttached;
    // Shown without the focus and not given it since: an activation is the platform's, not the user's.
    bool fQuiet = false;
    bool fClosing = false;
};

} // namespace kv
