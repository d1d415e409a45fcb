#include "ListaCadastroForm.hpp"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include "dataobjects/DataObjectInfo.hpp"
#include "forms/uKvForm.hpp"
#include "settings/IniFile.hpp"

namespace kv {

namespace {

// Search ignores case and accents, as users type names.
QString Folded(const QString& AText) {
    QString d = AText.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(d.size());
    for (QChar c : d)
        if (c.category() != QChar::Mark_NonSpacing) out.append(c.toCaseFolded());
    return out;
}

// A cell as the user reads it: numbers sort as numbers, booleans read "Sim"/"Não".
QTableWidgetItem* Cell(const TValue& AValue) {
    auto* item = new QTableWidgetItem;
    switch (AValue.Kind()) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkInt64:
        item->setData(Qt::DisplayRole, qlonglong(AValue.AsOrdinal()));
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case TTypeKind::tkEnumeration:
        if (std::string_view(AValue.TypeName()) == "Boolean") {
            item->setText(AValue.AsOrdinal() ? QStringLiteral("Sim") : QStringLiteral("Não"));
            break;
        }
        [[fallthrough]];
    default:
        item->setText(QString::fromStdString(AValue.ToString()));
    }
    return item;
}

} // namespace

TListaCadastroForm::TListaCadastroForm(QWidget* AParent, std::string ATitulo, TDataObjectClass AClass,
                                       std::vector<TListaColuna> AColunas, std::string AEditor)
    : QDialog(AParent), fClass(AClass), fColunas(std::move(AColunas)), fEditor(std::move(AEditor)), fSearch(new QLineEdit(this)),
      fTable(new QTableWidget(this)), fCount(new QLabel(this)) {
    setWindowTitle(QString::fromStdString(ATitulo));
    fSearch->setPlaceholderText(QStringLiteral("Pesquisar"));
    fSearch->setClearButtonEnabled(true);
    auto* searchLabel = new QLabel(QStringLiteral("&Pesquisar:"), this);
    searchLabel->setBuddy(fSearch);
    fTable->setColumnCount(int(fColunas.size()));
    QStringList headers;
    for (const auto& c : fColunas) headers << QString::fromStdString(c.Titulo);
    fTable->setHorizontalHeaderLabels(headers);
    fTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    fTable->setAlternatingRowColors(true);
    fTable->verticalHeader()->hide();
    fTable->verticalHeader()->setDefaultSectionSize(fTable->fontMetrics().height() + 8);
    fTable->horizontalHeader()->setStretchLastSection(true);
    fTable->setSortingEnabled(true);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* novo = buttons->addButton(QStringLiteral("&Novo"), QDialogButtonBox::ActionRole);
    novo->setToolTip(QStringLiteral("Novo registro (Ins)"));
    novo->setShortcut(QKeySequence(Qt::Key_Insert));
    connect(novo, &QPushButton::clicked, this, [this] { OpenEditor(-1); });
    QPushButton* editar = buttons->addButton(QStringLiteral("&Editar"), QDialogButtonBox::ActionRole);
    editar->setToolTip(QStringLiteral("Editar o registro (Enter)"));
    connect(editar, &QPushButton::clicked, this, [this] {
        if (CurrentKey() >= 0) OpenEditor(CurrentKey());
    });
    connect(fTable, &QTableWidget::cellActivated, this, [this] {
        if (CurrentKey() >= 0) OpenEditor(CurrentKey());
    });
    for (QPushButton* b : {novo, editar}) b->setAutoDefault(false);
    buttons->addButton(QStringLiteral("&Fechar"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* top = new QHBoxLayout;
    top->addWidget(searchLabel);
    top->addWidget(fSearch, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(fTable, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(fCount, 1);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);
    connect(fSearch, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
    resize(640, 420);
}

void TListaCadastroForm::SetActive(bool AValue) {
    if (!AValue || !fAdapter) return;
    Fill(fAdapter->GetByCondition(fClass, ""));
}

void TListaCadastroForm::Fill(const TDataObjectArray& AList) {
    fTable->setSortingEnabled(false);
    fTable->setRowCount(int(AList.size()));
    for (int r = 0; r < int(AList.size()); ++r)
        for (int c = 0; c < int(fColunas.size()); ++c) {
            const std::string& path = fColunas[c].Propriedade;
            const TRttiProperty* prop = TDataObjectInfo::GetPropertyFor(fClass, path);
            TObject* inst = TDataObjectInfo::GetInstanceFor(AList[r].get(), path);
            QTableWidgetItem* item = prop && inst ? Cell(prop->GetValue(inst)) : new QTableWidgetItem;
            item->setData(Qt::UserRole, AList[r]->Codigo().Value);
            fTable->setItem(r, c, item);
        }
    fTable->setSortingEnabled(true);
    fTable->sortByColumn(fColunas.size() > 1 ? 1 : 0, Qt::AscendingOrder);
    fTable->resizeColumnsToContents();
    ApplyFilter();
}

void TListaCadastroForm::ApplyFilter() {
    QString needle = Folded(fSearch->text().trimmed());
    int shown = 0;
    for (int r = 0; r < fTable->rowCount(); ++r) {
        bool match = needle.isEmpty();
        for (int c = 0; !match && c < fTable->columnCount(); ++c)
            if (auto* item = fTable->item(r, c); item && Folded(item->text()).contains(needle)) match = true;
        fTable->setRowHidden(r, !match);
        shown += match;
    }
    fCount->setText(QStringLiteral("%1 de %2 registros").arg(shown).arg(fTable->rowCount()));
}

int TListaCadastroForm::CurrentKey() const {
    QTableWidgetItem* item = fTable->currentRow() < 0 ? nullptr : fTable->item(fTable->currentRow(), 0);
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

bool TListaCadastroForm::OpenEditor(int AKey) {
    if (!fAdapter) return false;
    try {
        std::unique_ptr<TKvForm> editor(CreateKvForm(fEditor, this));
        if (!editor) return false;
        editor->SetAdapter(fAdapter);
        if (AKey >= 0) {
            auto obj = fAdapter->Get(TPrimaryKey(AKey), fClass);
            if (!obj) throw Exception("Objeto inexistente com id: " + std::to_string(AKey));
            editor->SetDataObject(std::move(obj));
        }
        editor->load(fIniFile);
        editor->SetActive(true);
        bool saved = editor->exec() == QDialog::Accepted;
        editor->store(fIniFile);
        if (saved) SetActive(true);
        return saved;
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        QMessageBox::critical(this, QStringLiteral("Erro"), QString::fromStdString(e.what()));
    }
    return false;
}

std::string TListaCadastroForm::SettingsSection() const { return "TListaCadastroForm." + fClass->ClassName(); }

void TListaCadastroForm::Store(TIniFile& AIniFile) {
    fIniFile = &AIniFile;
    QRect g = geometry();
    AIniFile.WriteInteger(SettingsSection(), "Width", g.width());
    AIniFile.WriteInteger(SettingsSection(), "Height", g.height());
}

void TListaCadastroForm::Load(const TIniFile& AIniFile) {
    fIniFile = const_cast<TIniFile*>(&AIniFile);
    QRect avail = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect(0, 0, 1280, 800);
    int w = AIniFile.ReadInteger(SettingsSection(), "Width", width());
    int h = AIniFile.ReadInteger(SettingsSection(), "Height", height());
    resize(qBound(320, w, avail.width()), qBound(240, h, avail.height()));
}

} // namespace kv
