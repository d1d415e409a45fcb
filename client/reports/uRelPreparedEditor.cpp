/*
 * Edits a prepared report template: the book's title and number, a combo of the classes that may
 * be added, buttons that add, delete and reorder entries, the entry list, and a property grid for
 * the selected entry's configuration. Structural changes go to the template's Items first.
 * RefreshItems then rebuilds the list and, through ShowProperties, the grid. Grid rows map to
 * fShown by index, and each cell editor writes back through SetPropertyText and ValueOf.
 */
#include "reports/uRelPreparedEditor.hpp"

#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/KvGuiUtils.hpp"
#include "base/KvException.hpp"
#include "widgets/DialogButtons.hpp"

namespace kv {

namespace {

constexpr int kMaxNumLivro = 1000000;
// Dates are day counts from this day, so 2.0 shows as 01/01/1900; a stored 0 lands on this day and
// shows empty.
const QDate kDayZero(1899, 12, 30);   // the date value 0: shown empty

bool IsDate(const TRttiProperty& AProp) { return AProp.TypeName() == "TDate" || AProp.TypeName() == "TDateTime"; }
bool IsBool(const TRttiProperty& AProp) { return AProp.TypeName() == "Boolean"; }

QString TextOf(const TRttiProperty& AProp, const TObject* AObject) {
    const TValue v = AProp.GetValue(AObject);
    if (IsBool(AProp)) return v.AsBoolean() ? QStringLiteral("sim") : QStringLiteral("não");
    if (IsDate(AProp)) {
        const QDate d = kDayZero.addDays(qint64(v.AsFloat()));
        return d == kDayZero ? QString() : d.toString(QStringLiteral("dd/MM/yyyy"));
    }
    return QString::fromStdString(ValueToStr(v, 2));
}

// Text that fails to parse stores zero; a date that is not valid stores 0.0, which TextOf shows as
// empty.
TValue ValueOf(const TRttiProperty& AProp, const QString& AText) {
    bool ok = false;
    switch (AProp.Kind()) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64: {
        const qint64 n = AText.trimmed().toLongLong(&ok);
        return TValue::FromOrdinal(AProp.Kind(), AProp.TypeName().data(), ok ? n : 0);
    }
    case TTypeKind::tkEnumeration:
        // Only the exact text "não" is false; "sim", an empty text or anything else stores true.
        if (IsBool(AProp)) return TValue::FromBoolean(AText != QStringLiteral("não"));
        return TValue::FromOrdinal(AProp.Kind(), AProp.TypeName().data(), AText.toInt());
    case TTypeKind::tkFloat: {
        if (IsDate(AProp)) {
            const QDate d = QDate::fromString(AText, QStringLiteral("dd/MM/yyyy"));
            return TValue::FromFloat(AProp.TypeName().data(), d.isValid() ? double(kDayZero.daysTo(d)) : 0.0);
        }
        // Dots are dropped as thousands separators and the comma becomes the decimal point:
        // "1.234,56" gives 1234.56, and "1.5" gives 15.
        const double n = QString(AText).replace('.', QString()).replace(',', '.').toDouble(&ok);
        if (AProp.TypeName() == "Currency") return TValue::FromCurrency(Currency::FromDouble(ok ? n : 0));
        return TValue::FromFloat(AProp.TypeName().data(), ok ? n : 0);
    }
    default:
        return TValue::FromString(AText.toStdString());
    }
}

} // namespace

TRelPreparedEditor::TRelPreparedEditor(QWidget* AParent) : QWidget(AParent) {
    auto* lay = new QVBoxLayout(this);
    auto* head = new QFormLayout;
    fTitle = new QLineEdit(this);
    fTitle->setObjectName(QStringLiteral("edTitulo"));
    head->addRow(QStringLiteral("&Título do livro:"), fTitle);
    fNumber = new QSpinBox(this);
    fNumber->setObjectName(QStringLiteral("edNumLivro"));
    fNumber->setRange(1, kMaxNumLivro);
    head->addRow(QStringLiteral("&Número do livro:"), fNumber);
    lay->addLayout(head);
    // textEdited fires only on typing, not on SetTemplate's setText; both handlers do nothing
    // while no template is set.
    connect(fTitle, &QLineEdit::textEdited, this, [this](const QString& t) { if (fTemplate) fTemplate->Titulo = t.toStdString(); });
    connect(fNumber, &QSpinBox::valueChanged, this, [this](int n) { if (fTemplate) fTemplate->NumLivro = n; });

    auto* addRow = new QHBoxLayout;
    fChoice = new QComboBox(this);
    fChoice->setObjectName(QStringLiteral("cbRelatorios"));
    addRow->addWidget(fChoice, 1);
    // Each action runs in a handler that shows any std::exception, such as Adicionar's
    // missing-template error, as a warning titled after the window.
    const auto button = [&](const char* AText, auto ASlot) {
        auto* b = new QPushButton(QString::fromUtf8(AText), this);
        connect(b, &QPushButton::clicked, this, [this, ASlot] {
            try {
                ASlot();
            } catch (const std::exception& e) {
                QMessageBox::warning(this, window()->windowTitle(), QString::fromUtf8(e.what()));
            }
        });
        addRow->addWidget(b);
    };
    button("&Adicionar", [this] { Adicionar(); });
    button("&Excluir", [this] { Excluir(); });
    button("&Subir posição", [this] { Subir(); });
    button("&Descer posição", [this] { Descer(); });
    lay->addLayout(addRow);

    auto* body = new QHBoxLayout;
    fItems = new QListWidget(this);
    fItems->setObjectName(QStringLiteral("lbItens"));
    fItems->setDragDropMode(QAbstractItemView::InternalMove);
    connect(fItems, &QListWidget::currentRowChanged, this, [this] { ShowProperties(); });
    // The list has already reordered its own rows, so only Items is moved. Qt gives the drop row
    // in numbering from before the move, so a downward drop lands one lower: dragging row 0 to
    // before row 3 gives MoveItem(0, 2).
    connect(fItems->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int AStart, int, const QModelIndex&, int ARow) { MoveItem(AStart, ARow > AStart ? ARow - 1 : ARow); });
    body->addWidget(fItems, 1);
    fProps = new QTableWidget(0, 2, this);
    fProps->setObjectName(QStringLiteral("gdPropriedades"));
    fProps->setHorizontalHeaderLabels({QStringLiteral("Propriedade"), QStringLiteral("Valor")});
    fProps->verticalHeader()->hide();
    fProps->horizontalHeader()->setStretchLastSection(true);
    body->addWidget(fProps, 2);
    lay->addLayout(body, 1);
}

void TRelPreparedEditor::SetTemplate(TPreparedReportTemplate* AValue) {
    // Set before the header widgets, so the spin box's valueChanged handler writes into the new
    // template; null shows an empty title and number 1.
    fTemplate = AValue;
    fTitle->setText(AValue ? QString::fromStdString(AValue->Titulo) : QString());
    fNumber->setValue(AValue ? AValue->NumLivro : 1);
    RefreshItems(0);
}

void TRelPreparedEditor::SetReportList(const std::vector<TCustomParamReportClass>& AClasses) {
    // Kept in the combo's order; Adicionar maps the chosen index to a class through it.
    fClasses = AClasses;
    fChoice->clear();
    for (TCustomParamReportClass c : AClasses) fChoice->addItem(QString::fromStdString(TCustomParamReport::GetTitle(*c)));
}

TCustomParamReport* TRelPreparedEditor::Current() const {
    const int row = fItems->currentRow();
    if (!fTemplate || row < 0 || row >= int(fTemplate->Items->Count())) return nullptr;
    return (*fTemplate->Items)[size_t(row)]->Configuracao.get();
}

void TRelPreparedEditor::RefreshItems(int ASelect) {
    // Blocked so currentRowChanged does not rebuild the grid for each intermediate row;
    // ShowProperties runs once at the end.
    const QSignalBlocker quiet(fItems);
    fItems->clear();
    if (fTemplate)
        for (const auto& item : *fTemplate->Items)
            fItems->addItem(item->Configuracao ? QString::fromStdString(item->Configuracao->GetTitulo()) : QString());
    // An index past the end selects the last entry: deleting row 2 of three selects row 1. An
    // empty list sets row -1, leaving no selection and an empty grid.
    fItems->setCurrentRow(std::min(ASelect, fItems->count() - 1));
    ShowProperties();
}

void TRelPreparedEditor::Adicionar() {
    if (!fTemplate) throw Exception("Template não atribuída");
    const int choice = fChoice->currentIndex();
    if (choice < 0 || choice >= int(fClasses.size())) return;
    fTemplate->AddParamReport(fClasses[size_t(choice)]);
    RefreshItems(int(fTemplate->Items->Count()) - 1);
}

void TRelPreparedEditor::Excluir() {
    // Read before Current() so the entry that moves into this place gets selected after the
    // delete.
    const int row = fItems->currentRow();
    if (!Current()) return;
    fTemplate->Items->Delete(size_t(row));
    RefreshItems(row);
}

void TRelPreparedEditor::Move(int ADelta) {
    const int row = fItems->currentRow();
    if (!Current() || row + ADelta < 0 || row + ADelta >= fItems->count()) return;
    MoveItem(row, row + ADelta);
    RefreshItems(row + ADelta);
}

void TRelPreparedEditor::MoveItem(int AFrom, int ATo) {
    if (!fTemplate || AFrom == ATo || AFrom < 0 || ATo < 0 || AFrom >= int(fTemplate->Items->Count())) return;
    // Extracting shrinks Items by one, so the insert index is clamped: moving row 0 of three to 2
    // inserts at the end.
    auto item = fTemplate->Items->Extract(size_t(AFrom));
    fTemplate->Items->InsertObject(size_t(std::min<int>(ATo, int(fTemplate->Items->Count()))), std::move(item));
}

void TRelPreparedEditor::ShowProperties() {
    // Clearing the grid deletes its cell widgets and the handlers bound to old row numbers; fShown
    // empties with it so SetPropertyText refuses stale rows.
    fProps->setRowCount(0);
    fShown.clear();
    TCustomParamReport* config = Current();
    if (!config) return;
    for (const TRttiProperty* p : config->ClassType()->GetProperties())
        if (p->Annotations().size() >= 2 && p->IsWritable()) fShown.push_back(p);
    fProps->setRowCount(int(fShown.size()));
    for (int r = 0; r < int(fShown.size()); ++r) {
        const TRttiProperty& p = *fShown[size_t(r)];
        const Annotation& editor = p.Annotations()[1];
        auto* label = new QTableWidgetItem(QString::fromStdString(editor.Valor));
        label->setFlags(Qt::ItemIsEnabled);
        fProps->setItem(r, 0, label);
        const QString text = TextOf(p, config);
        if (editor.RefClass.get()) {
            // A class the host chooses: the text is only shown, the button asks the host.
            auto* cell = new QWidget(fProps);
            auto* h = new QHBoxLayout(cell);
            h->setContentsMargins(0, 0, 0, 0);
            auto* edit = new QLineEdit(text, cell);
            edit->setReadOnly(true);
            auto* pick = new QToolButton(cell);
            pick->setText(QStringLiteral("..."));
            h->addWidget(edit, 1);
            h->addWidget(pick);
            // The host gets the text by reference and may replace it; whatever it holds afterwards
            // is stored, so without OnEditButtonClick the same value is written again.
            connect(pick, &QToolButton::clicked, this, [this, r, edit, refClass = editor.RefClass.get()] {
                std::string texto = edit->text().toStdString();
                if (OnEditButtonClick) OnEditButtonClick(this, refClass, texto);
                edit->setText(QString::fromStdString(texto));
                SetPropertyText(r, edit->text());
            });
            fProps->setCellWidget(r, 1, cell);
        } else if (editor.Size == TacLista || editor.Size == TacCheck) {
            auto* combo = new QComboBox(fProps);
            if (editor.Size == TacCheck) combo->addItems({QStringLiteral("não"), QStringLiteral("sim")});
            else if (p.Annotations().size() >= 3) combo->addItems(QString::fromStdString(p.Annotations()[2].Valor).split(';'));
            // Showing the value does not write it back: activated fires only on a user choice.
            combo->setCurrentText(text);
            connect(combo, &QComboBox::activated, this, [this, r, combo] { SetPropertyText(r, combo->currentText()); });
            fProps->setCellWidget(r, 1, combo);
        } else {
            auto* edit = new QLineEdit(text, fProps);
            if (IsDate(p)) edit->setInputMask(QStringLiteral("99/99/9999;_"));
            // With the date mask Qt emits editingFinished only for input the mask accepts.
            connect(edit, &QLineEdit::editingFinished, this, [this, r, edit] { SetPropertyText(r, edit->text()); });
            fProps->setCellWidget(r, 1, edit);
        }
    }
    fProps->resizeColumnToContents(0);
}

void TRelPreparedEditor::SetPropertyText(int ARow, const QString& AText) {
    TCustomParamReport* config = Current();
    if (!config || ARow < 0 || ARow >= int(fShown.size())) return;
    fShown[size_t(ARow)]->SetValue(config, ValueOf(*fShown[size_t(ARow)], AText));
    // Renames the selected list entry too; currentItem is set because Current() found a selected
    // row.
    if (fShown[size_t(ARow)]->Name() == "Titulo") fItems->currentItem()->setText(QString::fromStdString(config->GetTitulo()));
}

TConfVisualRelPrep::TConfVisualRelPrep(QWidget* AParent) : QDialog(AParent), fEditor(new TRelPreparedEditor(this)) {
    setWindowTitle(QStringLiteral("Relatório composto"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(fEditor, 1);
    lay->addWidget(NewDialogButtons(this, QStringLiteral("OK")));
    resize(720, 420);
}

} // namespace kv
