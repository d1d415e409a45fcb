/*
 * Implements the line, mask, date, memo, search and foreign-key edits, which write and read their
 * property's value as text through the Brazil format record and the TKvDataControl hooks. TKvEdit
 * reformats currency amounts as the focus moves in and out. TKvMaskEdit strips mask literals from
 * its value, and TKvDateEdit adds a calendar popup. TKvEditSearch finds the object its text names
 * and gives it to LinkLabel, either through a result window, a blocking lookup on Enter or an
 * arrow key, or a background fetch on focus loss; the text held on entry is restored when a search
 * is abandoned. TKvForeignKeyShow holds a key as pending until it receives a fetched object.
 */
#include "controls/KvEdits.hpp"

#include <QApplication>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTimer>

#include "controls/BalloonHint.hpp"
#include "controls/KvObjectInvoker.hpp"
#include "dataobjects/DataObjectInfo.hpp"
#include "forms/uKvForm.hpp"
#include "forms/uSearchResultForm.hpp"
#include "services/KvDateUtils.hpp"
#include "services/KvNumberFormat.hpp"
#include "services/KvStrings.hpp"

namespace kv {

namespace {

const TFormatSettings& Fs() { return TFormatSettings::Brazil(); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A currency property that the edit reads its text into.
const TRttiProperty& CurrencyReader() {
    // The static description gives TextToPropertyValue a Currency target, so text is parsed as a
    // currency property would be; it is built once, on first use.
    static TRttiProperty prop("Valor", TTypeInfo{TTypeKind::tkFloat, "Currency", nullptr}, {});
    return prop;
}
const TRttiProperty& FloatReader() {
    static TRttiProperty prop("Valor", TTypeInfo{TTypeKind::tkFloat, "Double", nullptr}, {});
    return prop;
}

// The balloon of the control's form (a window of its own outside forms).
TBalloonHint& BalloonOf(QWidget* AControl) {
    QWidget* window = AControl->window();
    if (auto* form = dynamic_cast<TKvForm*>(window)) return form->BalloonHint();
    for (QObject* o : window->children())
        if (auto* b = dynamic_cast<TBalloonHint*>(o)) return *b;
    // Outside a TKvForm, the window's first TBalloonHint child is reused. If there is none, one is
    // created as the window's child, so later calls find it.
    return *new TBalloonHint(window);
}

} // namespace

// ---- TKvEdit ----

TKvEdit::TKvEdit(QWidget* AParent) : QLineEdit(AParent), TKvDataControl(this) {
    // textEdited fires only for typing, not for setText, so SetValue raises no change notice.
    connect(this, &QLineEdit::textEdited, this, [this] { NotifyChange(); });
}

TValue TKvEdit::GetValue() const { return TValue::FromString(HookedGet(text().toStdString())); }

void TKvEdit::SetValue(const TValue& AValue) {
    try {
        // An empty value clears the text without passing through the set hook.
        if (AValue.IsEmpty()) return setText(QString());
        // A Currency value turns the edit into a currency edit; nothing here switches it back.
        if (std::string_view(AValue.TypeName()) == "Currency") SetCurrencyEdit(true);
        setText(Q(HookedSet(ValueToStr(AValue, Digits))));
    } catch (...) {
        // A failed conversion clears the text before rethrowing, so no stale value stays shown.
        setText(QString());
        throw;
    }
}

void TKvEdit::SetReadOnly(bool AValue) {
    setReadOnly(AValue);
    setBackgroundRole(AValue ? QPalette::Window : QPalette::Base);
}

void TKvEdit::SetCurrencyEdit(bool AValue) {
    fCurrency = AValue;
    setAlignment(AValue ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
}

std::optional<Currency> TKvEdit::AsCurrency() const {
    auto v = TextToPropertyValue(CurrencyReader(), text().toStdString(), Fs());
    // Text that does not parse gives no value, not zero.
    if (!v) return std::nullopt;
    return v->AsCurrency();
}

std::optional<double> TKvEdit::AsFloat() const {
    auto v = TextToPropertyValue(FloatReader(), text().toStdString(), Fs());
    if (!v) return std::nullopt;
    return v->AsFloat();
}

void TKvEdit::keyPressEvent(QKeyEvent* AEvent) {
    // The keypad's decimal key types the decimal separator of the format record, whatever the
    // keyboard layout puts there.
    if ((AEvent->modifiers() & Qt::KeypadModifier) && (AEvent->key() == Qt::Key_Period || AEvent->key() == Qt::Key_Comma) &&
        !isReadOnly()) {
        // The synthetic key keeps the other modifiers and carries the record's separator as its
        // text.
        QKeyEvent comma(QEvent::KeyPress, Qt::Key_Comma, AEvent->modifiers() & ~Qt::KeypadModifier,
                        QString(QChar(Fs().DecimalSeparator)));
        return QLineEdit::keyPressEvent(&comma);
    }
    QLineEdit::keyPressEvent(AEvent);
}

void TKvEdit::focusInEvent(QFocusEvent* AEvent) {
    QLineEdit::focusInEvent(AEvent);
    if (!fCurrency || isReadOnly()) return;
    if (auto c = AsCurrency()) {
        // On entry a readable amount is rewritten in fixed format for retyping. It is then
        // selected once the focus event has finished.
        setText(Q(CurrToStrF(*c, TFloatFormat::ffFixed, Digits, Fs())));
        QTimer::singleShot(0, this, &QLineEdit::selectAll);
    }
}

void TKvEdit::focusOutEvent(QFocusEvent* AEvent) {
    QLineEdit::focusOutEvent(AEvent);
    if (!fCurrency || isReadOnly()) return;
    if (auto c = AsCurrency()) {
        setText(Q(CurrToStrF(*c, TFloatFormat::ffCurrency, Digits, Fs())));
        return;
    }
    // An amount that does not read stays as typed and keeps the focus, marked.
    BalloonOf(this).ShowAt(this, QStringLiteral("Erro"), Q(InvalidValueMessage(text().toStdString())));
    // The focus is taken back after the current focus change completes.
    QTimer::singleShot(0, this, [this] { setFocus(); });
}

// ---- TKvMaskEdit ----

TValue TKvMaskEdit::GetValue() const {
    // Without AutoMask or without a mask, the value is the plain text.
    if (!AutoMask || inputMask().isEmpty()) return TKvEdit::GetValue();
    // Literal characters of the mask are the ones no input position can take.
    QString mask = inputMask().section(';', 0, 0);
    QString literals;
    for (int i = 0; i < mask.size(); ++i) {
        QChar c = mask[i];
        if (c == '\\' && i + 1 < mask.size()) {
            literals += mask[++i];
            continue;
        }
        // Anything that is not an input or case code is a literal; for example, "99/99/9999" gives
        // the literal "/".
        if (!QStringLiteral("AaNnXx90Dd#HhBb<>!").contains(c)) literals += c;
    }
    QString out;
    for (QChar c : text())
        if (!literals.contains(c) && c != '_') out += c;
    return TValue::FromString(HookedGet(out.trimmed().toStdString()));
}

// ---- TKvDateEdit ----

TKvDateEdit::TKvDateEdit(QWidget* AParent) : TKvMaskEdit(AParent) {
    setInputMask(QStringLiteral("99/99/9999;_"));
    QAction* pick = addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), QLineEdit::TrailingPosition);
    pick->setToolTip(QStringLiteral("Calendário (F4)"));
    connect(pick, &QAction::triggered, this, &TKvDateEdit::ShowCalendar);
}

void TKvDateEdit::SetValue(const TValue& AValue) {
    // A zero date shows as an empty field.
    if (AValue.Kind() == TTypeKind::tkFloat && AValue.AsFloat() == 0) return setText(QString());
    TKvMaskEdit::SetValue(AValue);
}

std::optional<double> TKvDateEdit::Date() const {
    QString t = text();
    // When nothing but separators and spaces is left, the field counts as empty, giving no date
    // instead of a failed parse.
    if (t.remove('/').trimmed().isEmpty()) return std::nullopt;
    return TryStrToDate(text().toStdString(), Fs());
}

void TKvDateEdit::SetDate(double ADate) { setText(ADate == 0 ? QString() : Q(DateToStr(ADate, Fs()))); }

void TKvDateEdit::ShowCalendar() {
    if (isReadOnly()) return;
    // The calendar is built once and kept as a popup child for later openings.
    if (!fCalendar) {
        fCalendar = new QCalendarWidget(this);
        fCalendar->setWindowFlags(Qt::Popup);
        fCalendar->setFirstDayOfWeek(Qt::Monday);
        fCalendar->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
        connect(fCalendar, &QCalendarWidget::activated, this, [this](QDate d) {
            // A chosen date counts as a user change, since setText alone does not notify.
            setText(d.toString(QStringLiteral("dd/MM/yyyy")));
            fCalendar->hide();
            NotifyChange();
        });
    }
    // A field holding a date opens the calendar on it; otherwise the previous selection stays.
    if (auto d = Date()) {
        TDateParts p = DecodeDate(*d);
        fCalendar->setSelectedDate(QDate(p.Year, p.Month, p.Day));
    }
    fCalendar->move(mapToGlobal(QPoint(0, height())));
    fCalendar->show();
    fCalendar->setFocus();
}

// ---- TKvMemo ----

TKvMemo::TKvMemo(QWidget* AParent) : QPlainTextEdit(AParent), TKvDataControl(this) {
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // fSetting is raised only inside SetValue, so only typing notifies.
        if (!fSetting) NotifyChange();
    });
}

TValue TKvMemo::GetValue() const { return TValue::FromString(HookedGet(toPlainText().toStdString())); }

void TKvMemo::SetValue(const TValue& AValue) {
    fSetting = true;
    setPlainText(Q(HookedSet(ValueToStr(AValue, 2))));
    fSetting = false;
}

// ---- TKvEditSearch ----

namespace {

std::string LastSegment(const std::string& APath) {
    auto dot = APath.rfind('.');
    // For example, "Cliente.Municipio.Nome" gives "Nome"; a path without dots is returned whole.
    return dot == std::string::npos ? APath : APath.substr(dot + 1);
}

// Keys that type nothing by themselves (the Shift of Shift+Tab).
bool IsModifierKey(int AKey) { return (AKey >= Qt::Key_Shift && AKey <= Qt::Key_ScrollLock) || AKey == Qt::Key_AltGr; }

} // namespace

TKvEditSearch::TKvEditSearch(QWidget* AParent) : TKvEdit(AParent) {
    connect(this, &QLineEdit::textChanged, this, [this](const QString& AText) {
        // Clearing the text closes the result window, since nothing is left to locate.
        if (AText.isEmpty() && PopupShows()) ClosePopup();
    });
}

bool TKvEditSearch::PopupShows() const { return SearchPopupForm && SearchPopupForm->isVisible(); }

void TKvEditSearch::SetValue(const TValue& AValue) {
    TKvEdit::SetValue(AValue);
    fEnterText = text().toStdString();
}

TClientAdapter* TKvEditSearch::Adapter() const { return AdapterOf(const_cast<TKvEditSearch*>(this)); }

void TKvEditSearch::keyPressEvent(QKeyEvent* AEvent) {
    if (isReadOnly()) return TKvEdit::keyPressEvent(AEvent);
    // The result window showing or a window opened by the key takes the focus on purpose.
    QScopedValueRollback handling(fHandlingKey, true);
    switch (AEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With the window open, Enter moves into it; otherwise a blocking search runs on the text.
        if (PopupShows())
            SearchPopupForm->TakeFocus();
        else
            RunGuarded(this, [this] { DoSearch(true); });
        AEvent->accept();
        return;
    case Qt::Key_Escape:
        // Escape takes back what was typed for the result window, not the form's Escape.
        if (!PopupShows()) return TKvEdit::keyPressEvent(AEvent);
        ClosePopup();
        // Restores the text from entry, or from the last accepted search.
        setText(Q(fEnterText));
        return;
    case Qt::Key_Up:
        if (PopupShows()) return SearchPopupForm->TakeFocus();
        [[fallthrough]];
    case Qt::Key_Down: {
        auto n = TryStrToInt64(text().toStdString());
        // Up and Down step the text as a number and search at once. "12" gives 11 or 13; empty or
        // non-numeric text gives 0 for Up and 1 for Down.
        int64_t v = AEvent->key() == Qt::Key_Up ? (n ? *n : 1) - 1 : (n ? *n : 0) + 1;
        setText(QString::number(v));
        RunGuarded(this, [this] { DoSearch(true); });
        break;
    }
    case Qt::Key_F2:
        RunGuarded(this, [this] {
            // Without LinkLabel the failure is shown through RunGuarded.
            if (!LinkLabel) throw Exception("Falta Object invoker");
            LinkLabel->DoInvoke();
        });
        break;
    default:
        TKvEdit::keyPressEvent(AEvent);
    }
    // A hidden result window opens after any key that leaves text, but never for a bare modifier.
    if (SearchPopupForm && !PopupShows() && !text().isEmpty() && !IsModifierKey(AEvent->key()))
        RunGuarded(this, [this] { ShowPopup(); });
}

void TKvEditSearch::keyReleaseEvent(QKeyEvent* AEvent) {
    TKvEdit::keyReleaseEvent(AEvent);
    if (isReadOnly() || !PopupShows()) return;
    // Each key release moves the window's selection to the row matching the text, on the
    // property's last segment.
    RunGuarded(this, [this] { SearchPopupForm->Locate(text().toStdString(), LastSegment(PropertyName)); });
}

void TKvEditSearch::ShowPopup() {
    TClientAdapter* adapter = Adapter();
    if (!LinkLabel || !adapter) return;   // nothing to list
    SearchPopupForm->ListClass(LinkLabel->DataClassName, adapter);
    SearchPopupForm->Attach(this);
    SearchPopupForm->Popup();
}

void TKvEditSearch::ClosePopup() { SearchPopupForm->reject(); }

void TKvEditSearch::TakePopupObject() {
    // The current text becomes the entry text, so Escape and focus loss no longer restore the old
    // one.
    LinkLabel->SetDataObject(SearchPopupForm->DataObject());
    fEnterText = text().toStdString();
    NotifyChange();
}

void TKvEditSearch::focusInEvent(QFocusEvent* AEvent) {
    TKvEdit::focusInEvent(AEvent);
    // Back from the result window: its choice, or what was there before it opened.
    if (std::exchange(fInPopup, false) && SearchPopupForm && !PopupShows()) {
        if (SearchPopupForm->result() == QDialog::Accepted && LinkLabel) {
            SearchPopupForm->setResult(QDialog::Rejected);   // handed over once
            RunGuarded(this, [this] { TakePopupObject(); });
        } else {
            setText(Q(fEnterText));
        }
    }
    if (fEntered) return;   // the window came back, or the result window let go: no entry
    fEntered = true;
    // The entry text is the reference for Escape, a dismissed window and the focus-out search.
    fEnterText = text().toStdString();
    // Enter belongs to the edit while it has the focus.
    for (QPushButton* b : window()->findChildren<QPushButton*>())
        if (b->isDefault()) {
            // The default button is remembered and disabled while the edit has the focus;
            // focusOutEvent restores it.
            fDefaultButton = b;
            b->setDefault(false);
            break;
        }
}

void TKvEditSearch::focusOutEvent(QFocusEvent* AEvent) {
    TKvEdit::focusOutEvent(AEvent);
    if (PopupShows()) {
        // Focus moving into the result window is no exit; fInPopup lets focusInEvent handle the
        // return.
        if (QApplication::activeWindow() == SearchPopupForm) {
            fInPopup = true;
            return;
        }
        // Focus lost elsewhere closes the window and restores the entry text, unless a key handler
        // of this edit moved the focus.
        if (!fHandlingKey) {
            ClosePopup();
            setText(Q(fEnterText));
        }
    }
    // Still its window's focus: another window came to the front, which is no exit.
    if (window()->focusWidget() == this) return;
    fEntered = false;
    if (auto* b = qobject_cast<QPushButton*>(fDefaultButton.data())) b->setDefault(true);
    fDefaultButton = nullptr;
    // No window on the way out: the answer comes later and a miss is marked on the edit.
    if (text().toStdString() != fEnterText) RunGuarded(this, [this] { DoSearch(false); });
}

void TKvEditSearch::DoSearch(bool AWaitWindow) {
    if (isReadOnly()) return;
    std::string typed = text().toStdString();
    if (SearchPopupForm) {
        // The result window's choice is what was found; the text is not searched again.
        if (typed.empty()) return;
        if (!LinkLabel) throw Exception(objectName().toStdString() + ": Propriedade LinkLabel nula");
        ClosePopup();
        // The window's current object is taken without another server lookup.
        return TakePopupObject();
    }
    if (OnSearch)
        OnSearch(this);
    else
        Condition = EqualsCondition(LastSegment(PropertyName), typed);
    fLastCondition = Condition;
    fEnterText = typed;
    if (!LinkLabel) throw Exception(objectName().toStdString() + ": Propriedade LinkLabel nula");
    TClientAdapter* adapter = Adapter();
    if (!adapter) return;
    TDataObjectClass cls = FindRegisteredClass(LinkLabel->DataClassName);
    if (!cls)
        throw Exception("Oh my God! Não achei a classe \"" + LinkLabel->DataClassName + "\" vinculada ao componente \"" +
                        objectName().toStdString() + "\"!");
    // An empty Condition reads the text as a primary key, with -1 for non-numeric text. Nothing is
    // fetched while the label holds no object.
    if (Condition.empty()) {
        if (!LinkLabel->DataObject()) return;
        auto key = TryStrToInt64(typed);
        return Found(adapter->Get(TPrimaryKey(int32_t(key ? *key : -1)), cls));
    }
    // A blocking search uses only the first matching object.
    if (AWaitWindow) {
        auto list = adapter->GetByCondition(cls, Condition);
        return Found(list.empty() ? nullptr : std::move(list.front()));
    }
    QPointer<TKvEditSearch> self = this;
    FetchByCondition(adapter, cls, Condition, this, [self, typed](TDataObjectArray AFound) {
        if (!self || self->text().toStdString() != typed) return;   // typed on meanwhile
        self->Found(AFound.empty() ? nullptr : std::move(AFound.front()));
    });
}

void TKvEditSearch::Found(std::unique_ptr<TBaseDataObject> AObject) {
    if (!LinkLabel) return;
    // A miss on non-empty text clears text, entry text, condition and label. It shows a modal
    // message while the edit has the focus and a balloon after focus loss. Empty text passes null
    // to the label below instead.
    if (!AObject && !Trim(text().toStdString()).empty()) {
        if (hasFocus())
            QMessageBox::critical(this, QStringLiteral("Pesquisar"), QStringLiteral("Registro não localizado."));
        else
            BalloonOf(this).ShowAt(this, QStringLiteral("Pesquisar"), QStringLiteral("Registro não localizado."));
        setText(QString());
        fEnterText.clear();
        Condition.clear();
        LinkLabel->SetDataObject(nullptr);
        return;
    }
    LinkLabel->SetDataObject(AObject.get());
    NotifyChange();
}

// ---- TKvForeignKeyShow ----

TKvForeignKeyShow::TKvForeignKeyShow(QWidget* AParent) : TKvEdit(AParent) {
    // For display only: it never takes the focus and cannot be typed into.
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    setBackgroundRole(QPalette::Button);
}

void TKvForeignKeyShow::SetValue(const TValue& AValue) {
    fPending = false;
    setText(QString());
    // Only integer kinds count as keys; any other value stores -1.
    fValue = AValue.Kind() == TTypeKind::tkInteger || AValue.Kind() == TTypeKind::tkInt64 ? AValue.AsInteger() : -1;
    // Key 0 is still pending; only negative keys or an unregistered DataClass are not.
    fPending = fValue >= 0 && FindRegisteredClass(DataClass);
    // Only OnChange runs here; the form's change receiver is not told.
    if (OnChange) OnChange(this);
}

TDataObjectClass TKvForeignKeyShow::PendingClass() const { return fPending ? FindRegisteredClass(DataClass) : nullptr; }

void TKvForeignKeyShow::Resolve(const TBaseDataObject* AObject) {
    fPending = false;
    // A missing object marks the key as unknown (-1) and clears the text.
    if (!AObject) {
        fValue = -1;
        return setText(QString());
    }
    // RefPropertyName may be a path. The property and the object holding it are both looked up,
    // and if either is missing the text is empty.
    const TRttiProperty* p = TDataObjectInfo::GetPropertyFor(AObject->ClassType(), RefPropertyName);
    TObject* holder = TDataObjectInfo::GetInstanceFor(const_cast<TBaseDataObject*>(AObject), RefPropertyName);
    setText(p && holder ? Q(ValueToStr(p->GetValue(holder), Digits)) : QString());
}

} // namespace kv
