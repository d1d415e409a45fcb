#pragma once
// Acts on windows as a user would while a call waits in its event loop: each step waits until
// its window is there. Clicks are queued, so a question a click opens does not stop the script.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <vector>

namespace kvtest {

class TUserScript {
public:
    TUserScript() {
        fTimer.setInterval(20);
        QObject::connect(&fTimer, &QTimer::timeout, [this] {
            if (fNext < fSteps.size() && fSteps[fNext]()) ++fNext;
        });
        fTimer.start();
    }
    TUserScript& Then(std::function<bool()> AStep) {
        fSteps.push_back(std::move(AStep));
        return *this;
    }
    bool Done() const { return fNext == fSteps.size(); }

private:
    QTimer fTimer;
    std::vector<std::function<bool()>> fSteps;
    std::size_t fNext = 0;
};

inline void QueuedClick(QAbstractButton* AButton) {
    QMetaObject::invokeMethod(AButton, &QAbstractButton::click, Qt::QueuedConnection);
}

// A step: clicks the cancel button of the visible window of type T.
template <class T>
bool ClickCancelOf() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = dynamic_cast<T*>(w); f && f->isVisible()) {
            QueuedClick(f->CancelButton());
            return true;
        }
    return false;
}

// A step: ends the visible dialog of type T with AResult (QDialog::Accepted or Rejected).
template <class T>
bool EndDialogOf(int AResult) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<T*>(w); d && d->isVisible()) {
            QMetaObject::invokeMethod(d, [d, AResult] { d->done(AResult); }, Qt::QueuedConnection);
            return true;
        }
    return false;
}

// A step: answers the visible question with the given button.
inline bool Answer(QMessageBox::StandardButton AButton) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->button(AButton)) {
            QueuedClick(box->button(AButton));
            return true;
        }
    return false;
}

// Counts the windows of type T shown while it lives (those AWhich accepts).
template <class T>
class TShownCounter : public QObject {
public:
    explicit TShownCounter(std::function<bool(T*)> AWhich = {}) : fWhich(std::move(AWhich)) { qApp->installEventFilter(this); }
    ~TShownCounter() override { qApp->removeEventFilter(this); }
    int Count = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show)
            if (auto* w = dynamic_cast<T*>(o); w && (!fWhich || fWhich(w))) ++Count;
        return false;
    }

private:
    std::function<bool(T*)> fWhich;
};

} // namespace kvtest
