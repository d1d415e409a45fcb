/*
 * Implements the base dialogs: saved geometry, data-object state handed to data-aware controls,
 * closing with a question, and the form registry. load reads the place clamped to the screen, a
 * form without a saved place is sized and centred on its first show, and store writes the place.
 * TKvForm walks its owned widgets to pass on settings, active state and adapters, and tracks the
 * shown object, whether it owns it, and a loading flag that suppresses change marks.
 */
#include "forms/uKvForm.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QScreen>
#include <map>

#include "controls/BalloonHint.hpp"
#include "forms/uFrameForm.hpp"
#include "dataobjects/DataObjectInfo.hpp"
#include "settings/IniFile.hpp"

namespace kv {

// ---- TKvPersistentForm ----

TKvPersistentForm::TKvPersistentForm(QWidget* AParent) : QDialog(AParent) {}

namespace {

QRect AvailableAround(const QPoint& APoint) {
    QScreen* screen = QGuiApplication::screenAt(APoint);
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

} // namespace

void TKvPersistentForm::load(TIniFile* AValue) {
    fIniFile = AValue;
    if (!AValue) return;
    const std::string s = ClassName();
    // WIDTH decides whether a place was saved; without it fPlaced stays false and showEvent sizes
    // the form.
    if (!AValue->ValueExists(s, "WIDTH")) return;
    fPlaced = true;
    QRect g = geometry();
    QRect want(AValue->ReadInteger(s, "LEFT", g.left()), AValue->ReadInteger(s, "TOP", g.top()),
               AValue->ReadInteger(s, "WIDTH", g.width()), AValue->ReadInteger(s, "HEIGHT", g.height()));
    QRect avail = AvailableAround(want.center());
    // The size is clamped first, so the position bounds use the clamped size: avail 0..1919 wide,
    // left 1800 and width 400 give left 1919-400+1=1520.
    want.setWidth(qBound(minimumWidth(), want.width(), avail.width()));
    want.setHeight(qBound(minimumHeight(), want.height(), avail.height()));
    want.moveLeft(qBound(avail.left(), want.left(), avail.right() - want.width() + 1));
    want.moveTop(qBound(avail.top(), want.top(), avail.bottom() - want.height() + 1));
    setGeometry(want);
}

void TKvPersistentForm::showEvent(QShowEvent* AEvent) {
    QDialog::showEvent(AEvent);
    if (fPlaced) return;
    fPlaced = true;
    QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    QRect avail = AvailableAround(over ? over->geometry().center() : geometry().center());
    // The window frame is not known before the first show: leave room for a title bar.
    QSize frame = frameGeometry().size() - size();
    // Before the native frame exists the two sizes match, so a 16 by 40 frame is assumed, giving
    // side 8 and title 32 below.
    if (frame.isEmpty()) frame = QSize(2 * 8, 40);
    QSize room = avail.size() - frame;
    // Grows to the size hint, shrinks to the room left after the frame, never below the minimum;
    // an unchanged size leaves the window where it is.
    QSize want = size().expandedTo(sizeHint()).boundedTo(room).expandedTo(minimumSize());
    if (want == size()) return;
    int side = frame.width() / 2, title = frame.height() - side;
    QRect g(QPoint(0, 0), want);
    g.moveCenter(over ? over->geometry().center() : avail.center());
    // Centred over the parent window or the screen, then pulled inside it: avail top 0, title 32,
    // side 8 and height 700 on an 800-high screen give top between 32 and 92.
    g.moveLeft(qBound(avail.left() + side, g.left(), avail.right() + 1 - side - want.width()));
    g.moveTop(qBound(avail.top() + title, g.top(), avail.bottom() + 1 - side - want.height()));
    setGeometry(g);
}

void TKvPersistentForm::store(TIniFile* AValue) {
    if (!AValue) return;
    const std::string s = ClassName();
    QRect g = geometry();
    AValue->WriteInteger(s, "LEFT", g.left());
    AValue->WriteInteger(s, "TOP", g.top());
    AValue->WriteInteger(s, "WIDTH", g.width());
    AValue->WriteInteger(s, "HEIGHT", g.height());
}

// ---- TKvForm ----

TKvForm::TKvForm(QWidget* AParent) : TKvPersistentForm(AParent) {}

TKvForm::~TKvForm() = default;

TBalloonHint& TKvForm::BalloonHint() {
    if (!fBalloonHint) fBalloonHint = new TBalloonHint(this);
    return *fBalloonHint;
}

void TKvForm::load(TIniFile* AValue) {
    // Settings that controls read here are not taken as edits; the rollback resets the flag even
    // on an exception.
    QScopedValueRollback loading(fLoadingDataObject, true);
    TKvPersistentForm::load(AValue);
    if (!AValue) return;
    for (QWidget* w : OwnedWidgets(this, true))
        if (auto* p = dynamic_cast<IKvPersistentControl*>(w)) {
            try {
                p->Load(*AValue);
            } catch (const std::exception&) {
                // One control's settings never stop the form.
            }
        }
}

void TKvForm::store(TIniFile* AValue) {
    TKvPersistentForm::store(AValue);
    if (!AValue) return;
    for (QWidget* w : OwnedWidgets(this, true))
        if (auto* p = dynamic_cast<IKvPersistentControl*>(w)) {
            try {
                p->Store(*AValue);
            } catch (const std::exception&) {
            }
        }
}

void TKvForm::SetActive(bool AValue) {
    fActive = AValue;
    for (QWidget* w : OwnedWidgets(this, true))
        if (auto* a = dynamic_cast<IKvActiveControl*>(w); a && w->isEnabled()) a->SetActive(AValue);
}

void TKvForm::SetAdapter(TClientAdapter* AValue) {
    fAdapter = AValue;
    for (QWidget* w : OwnedWidgets(this, true))
        if (auto* a = dynamic_cast<IKvActiveControl*>(w)) a->SetAdapter(AValue);
}

void TKvForm::SetLocalAdapter(TClientAdapter* AValue) {
    fLocalAdapter = AValue;
    for (QWidget* w : OwnedWidgets(this, false))
        if (auto* a = dynamic_cast<IKvActiveControl*>(w)) a->SetLocalAdapter(AValue);
}

void TKvForm::SetDataObject(TBaseDataObject* AValue) {
    // The guard clears loading and modified on every exit, including an exception thrown by
    // DoSetDataObject.
    fLoadingDataObject = true;
    struct TEnd {
        TKvForm& F;
        ~TEnd() {
            F.fLoadingDataObject = false;
            F.fModifiedDataObject = false;
        }
    } end{*this};
    // An owned object is freed when another pointer replaces it, before DoSetDataObject sees the
    // new one; passing the owned pointer again keeps it.
    if (fOwnedObject.get() != AValue) fOwnedObject.reset();
    fDataObject = AValue;
    DoSetDataObject(AValue);
}

void TKvForm::SetDataObject(std::unique_ptr<TBaseDataObject> AValue) {
    TBaseDataObject* raw = AValue.get();
    SetDataObject(raw);
    fOwnedObject = std::move(AValue);
}

std::unique_ptr<TBaseDataObject> TKvForm::TakeDataObject() {
    if (!fDataObject) return nullptr;
    // Owned: the object is moved out and the form shows nothing afterwards. Not owned: a clone is
    // returned and the form keeps the original.
    if (fOwnedObject.get() == fDataObject) {
        fDataObject = nullptr;
        return std::move(fOwnedObject);
    }
    return TDataObjectInfo::CloneObject(fDataObject, false);
}

void TKvForm::ShowFailure(const std::exception_ptr& AFailure) {
    RunGuarded(this, [&] { std::rethrow_exception(AFailure); });
}

void TKvForm::done(int AResult) {
    // A read-only form or an OK result skips the check; a set OnCloseQuery replaces the question
    // entirely, so HasChanges is then not consulted.
    if (AResult != QDialog::Accepted && !fReadOnly) {
        if (OnCloseQuery) {
            if (!OnCloseQuery(this)) return;
        } else if (HasChanges()) {
            auto answer = QMessageBox::question(this, QStringLiteral("Salvar"), QStringLiteral("Deseja aplicar alterações?"),
                                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            if (answer == QMessageBox::Cancel) return;
            if (answer == QMessageBox::Yes) {
                try {
                    ApplyChanges();
                } catch (...) {
                    ShowFailure(std::current_exception());
                    return;
                }
                AResult = QDialog::Accepted;
            }
        }
    }
    if (fBalloonHint) fBalloonHint->hide();
    QDialog::done(AResult);
}

void TKvForm::changeEvent(QEvent* AEvent) {
    if (AEvent->type() == QEvent::ActivationChange && !isActiveWindow() && fBalloonHint) fBalloonHint->hide();
    TKvPersistentForm::changeEvent(AEvent);
}

void TKvForm::moveEvent(QMoveEvent* AEvent) {
    if (fBalloonHint) fBalloonHint->hide();
    TKvPersistentForm::moveEvent(AEvent);
}

void FocusClientFirst(QWidget* AClient, std::initializer_list<QWidget*> ATail) {
    std::vector<QWidget*> inside;
    // Collects enabled, tab-focusable descendants of AClient in their current chain order, walking
    // the whole ring once.
    for (QWidget* w = AClient->nextInFocusChain(); w && w != AClient; w = w->nextInFocusChain())
        if (AClient->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled()) inside.push_back(w);
    QWidget* last = inside.empty() ? nullptr : inside.back();
    for (QWidget* t : ATail) {
        // Chains the tail after the last client control; with none, the first tail widget is not
        // re-linked and only the tail widgets are linked to each other.
        if (last) QWidget::setTabOrder(last, t);
        last = t;
    }
    for (QWidget* w : inside)
        if (w->isVisibleTo(AClient->window())) {
            w->setFocus(Qt::TabFocusReason);
            break;
        }
}

// ---- registry ----

namespace {

std::map<std::string, TKvFormFactory>& Forms() {
    static std::map<std::string, TKvFormFactory> m;
    return m;
}

} // namespace

void RegisterKvForm(const std::string& AName, TKvFormFactory AFactory) { Forms()[AName] = std::move(AFactory); }
void UnregisterKvForm(const std::string& AName) { Forms().erase(AName); }

TKvForm* CreateKvForm(const std::string& AName, QWidget* AOwner) {
    // Registered forms win over page frames of the same name; a name in neither gives null.
    if (auto it = Forms().find(AName); it != Forms().end()) return it->second(AOwner);
    // A frame opens inside a new form that it fills.
    if (TPaginaFrameClass frame = FindPaginaFrame(AName)) return new TFrameForm(frame, AOwner);
    return nullptr;
}

} // namespace kv
