/*
 * Builds the list control's search box, search panel, grid view and actions, each tied to a
 * TKvContainer. Typing in the panel's box asks the container to apply the search. The grid passes
 * Enter and focus to the container. Each action runs a stored operation on its container through
 * RunGuarded. SetColumn records which model column the search uses and shows its title in the
 * label.
 */
#include "grid/KvGridParts.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

#include "controls/KvDataControl.hpp"
#include "grid/KvContainer.hpp"

namespace kv {

TSearchEdit::TSearchEdit(QWidget* AParent) : QLineEdit(AParent) {
    setPlaceholderText(QStringLiteral("Pesquisar"));
    setClearButtonEnabled(true);
    setMinimumWidth(130);
    fLupa = addAction(QIcon::fromTheme(QStringLiteral("edit-find"), style()->standardIcon(QStyle::SP_FileDialogContentsView)),
                      QLineEdit::LeadingPosition);
    // The magnifier shows only while the box is empty, leaving the space to the clear button once
    // text is typed.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) { fLupa->setVisible(t.isEmpty()); });
}

TSearchPanel::TSearchPanel(TKvContainer* AContainer) : QWidget(AContainer), fContainer(AContainer) {
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 3, 0, 3);
    fLabel = new QLabel(QStringLiteral("Campo "), this);
    fLabel->setToolTip(QStringLiteral("Clique no título da coluna que deseja pesquisar para alterar o campo de pesquisa"));
    fEdit = new TSearchEdit(this);
    // With the box as the label's buddy, the label's mnemonic moves focus into the box.
    fLabel->setBuddy(fEdit);
    lay->addWidget(fLabel);
    lay->addWidget(fEdit);
    // Every change, clearing included, runs the search again at once.
    connect(fEdit, &QLineEdit::textChanged, this, [this](const QString&) {
        // A failing search never reaches the user; the rows just stay as they were.
        try {
            fContainer->ApplySearch();
        } catch (...) {
        }
    });
}

void TSearchPanel::SetColumn(int AColumn, const QString& ACaption) {
    fColumn = AColumn;
    // A column of -1 shows dashes; SetColumn(2, "Nome") shows "  Nome   " and searches model
    // column 2.
    fLabel->setText(AColumn >= 0 ? QStringLiteral("  %1   ").arg(ACaption) : QStringLiteral("  --- "));
}

TKvDBGrid::TKvDBGrid(TKvContainer* AContainer) : QTableView(AContainer), fContainer(AContainer) {}

void TKvDBGrid::keyPressEvent(QKeyEvent* AEvent) {
    // The view handles the key first. Only a bare Enter or Return then counts as a double click,
    // so Shift+Enter does not.
    QTableView::keyPressEvent(AEvent);
    if ((AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) && AEvent->modifiers() == Qt::NoModifier)
        RunGuarded(this, [this] { fContainer->DoubleClick(); });
}

void TKvDBGrid::focusInEvent(QFocusEvent* AEvent) {
    QTableView::focusInEvent(AEvent);
    // The callback is optional and is called only when set.
    if (fContainer->OnSetFocus) fContainer->OnSetFocus(fContainer);
}

TActionContainer::TActionContainer(TKvContainer* AContainer, const QString& ACaption,
                                   std::function<void(TKvContainer&)> AExecute)
    : QAction(ACaption, AContainer), fContainer(AContainer), fExecute(std::move(AExecute)) {
    // The shortcut fires only while focus is inside a widget the action is added to, or one of
    // that widget's children.
    setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(this, &QAction::triggered, this, [this] { RunGuarded(fContainer, [this] { Execute(); }); });
}

void TActionContainer::Execute() { fExecute(*fContainer); }

} // namespace kv
