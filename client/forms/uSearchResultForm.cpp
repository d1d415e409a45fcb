#include "forms/uSearchResultForm.hpp"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "grid/KvContainer.hpp"
#include "settings/IniFile.hpp"

namespace kv {

TSearchResultForm::TSearchResultForm(QWidget* AParent) : TKvForm(AParent), fContainer(new TKvContainer(this)) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    SetSelectMode(true);
    fContainer->setObjectName(QStringLiteral("Resultado"));
    fContainer->LocateOptions = loCaseInsensitive | loPartialKey;
    fContainer->SetShowTopPanel(false);   // the text is typed in the edit
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(1, 1, 1, 1);   // room for the frame
    lay->addWidget(fContainer);
    for (QWidget* w : fContainer->findChildren<QWidget*>()) w->installEventFilter(this);
    resize(420, 240);
}

void TSearchResultForm::ListClass(const std::string& AClassName, TClientAdapter* AAdapter) {
    if (IsActive()) return;
    if (!fContainer->Dataclass && fContainer->DataClassName.empty()) fContainer->DataClassName = AClassName;
    // No stored layout: the rows come sorted by the first text column, so the first row that
    // starts with the typed text is the first in alphabetical order.
    fContainer->AutoSort = true;
    fContainer->Load(TIniFile());
    SetAdapter(AAdapter);
    SetActive(true);
}

void TSearchResultForm::Attach(QWidget* AControl) {
    fAttached = AControl;
    if (AControl && parentWidget() != AControl->window()) setParent(AControl->window(), windowFlags());
}

void TSearchResultForm::Popup() {
    if (!fAttached) return;
    QPoint top = fAttached->mapToGlobal(QPoint(0, 0));
    QRect g(QPoint(top.x(), top.y() + fAttached->height()), QSize(std::max(width(), fAttached->width()), height()));
    QScreen* screen = QGuiApplication::screenAt(top);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect avail = screen->availableGeometry();
        if (g.bottom() > avail.bottom()) g.moveBottom(top.y() - 1);
        if (g.top() < avail.top()) g.moveTop(avail.top());
        g.moveLeft(qBound(avail.left(), g.left(), avail.right() - g.width() + 1));
    }
    setGeometry(g);
    fQuiet = true;
    show();
    raise();
}

void TSearchResultForm::TakeFocus() {
    fQuiet = false;
    raise();
    activateWindow();
    fContainer->DBGrid()->setFocus(Qt::OtherFocusReason);
}

bool TSearchResultForm::Locate(const std::string& AValue, const std::string& APropertyName) {
    return fContainer->Locate(APropertyName, QVariant(QString::fromStdString(AValue)));
}

void TSearchResultForm::FocusAttached() {
    if (!fAttached) return;
    fAttached->activateWindow();
    fAttached->setFocus(Qt::ActiveWindowFocusReason);
}

// A tool window counts as active while its parent is (isActiveWindow): only the application's
// active window says whether the list itself has the focus.
bool TSearchResultForm::HasFocus() const { return QApplication::activeWindow() == this; }

void TSearchResultForm::done(int AResult) {
    bool hadFocus = HasFocus();
    fClosing = true;
    TKvForm::done(AResult);
    fClosing = false;
    fQuiet = false;
    // A choice goes back to the control even when a wait window over the list took the focus.
    if ((hadFocus || AResult == QDialog::Accepted) && !isVisible()) FocusAttached();
}

void TSearchResultForm::changeEvent(QEvent* AEvent) {
    TKvForm::changeEvent(AEvent);
    if (AEvent->type() != QEvent::ActivationChange || !isVisible() || fClosing) return;
    if (HasFocus()) {
        // Some platforms activate every window they show: the focus goes back to the control.
        if (fQuiet) FocusAttached();
        return;
    }
    if (fQuiet) return;
    // A window of the list's own (a wait or message window over it) does not take the user away.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && (!fAttached || modal != fAttached->window())) return;
    reject();
}

void TSearchResultForm::paintEvent(QPaintEvent* AEvent) {
    TKvForm::paintEvent(AEvent);
    QPainter p(this);
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool TSearchResultForm::eventFilter(QObject* AObject, QEvent* AEvent) {
    // A click in the list (a row, its scroll bar, "Feito") takes the user into it.
    if (AEvent->type() == QEvent::MouseButtonPress) fQuiet = false;
    return TKvForm::eventFilter(AObject, AEvent);
}

} // namespace kv
