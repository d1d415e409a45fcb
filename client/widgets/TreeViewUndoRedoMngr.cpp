/*
 * Implements undo and redo for a QTreeView over a QStandardItemModel. Callers record each change
 * with AddToUndo after making it. Edits and moves are recorded by node and values; deletions and
 * cuts are recorded with the row already taken out, as a TDetachedRow that owns its items.
 * Desfazer and Refazer move records between the two stacks through Step, which applies a record in
 * one direction, keeps the node's other state in it and queues a single focus change. Records
 * flagged LinkedOperation are undone and redone together with the record before them.
 */
#include "widgets/TreeViewUndoRedoMngr.hpp"

#include <QAction>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTreeView>
#include <algorithm>

#include "base/KvException.hpp"

namespace kv {

TDetachedRow::TDetachedRow(QList<QStandardItem*> AItems, QStandardItem* AFormerParent, int AFormerRow)
    : fItems(std::move(AItems)), fFormerParent(AFormerParent), fFormerRow(AFormerRow) {}

// Release empties the moved-from row, so only one owner ever deletes the items.
TDetachedRow::TDetachedRow(TDetachedRow&& AOther) noexcept
    : fItems(AOther.Release()), fFormerParent(AOther.fFormerParent), fFormerRow(AOther.fFormerRow) {}

TDetachedRow& TDetachedRow::operator=(TDetachedRow&& AOther) noexcept {
    if (this != &AOther) {
        // Items this row still owns are freed before it takes over the other's.
        qDeleteAll(fItems);
        fItems = AOther.Release();
        fFormerParent = AOther.fFormerParent;
        fFormerRow = AOther.fFormerRow;
    }
    return *this;
}

// The node owns its descendants: deleting the row's items frees the whole subtree.
TDetachedRow::~TDetachedRow() { qDeleteAll(fItems); }

// Ownership passes to the caller, and the empty list leaves the destructor nothing to free.
QList<QStandardItem*> TDetachedRow::Release() { return std::exchange(fItems, {}); }

namespace {

// These captions are indexed by the record's TTipoOper, so their order must follow that enum's
// values.
const char* const kCaptions[] = {"Adicionar", "Editar", "Excluir", "Mover", "Colar", "Recortar"};

// Marks the manager busy for one step, also when it fails. Repainting needs no suspending: the
// view paints when the event loop next runs, after the step.
class TBusyGuard {
public:
    explicit TBusyGuard(bool& ABusy) : fBusy(ABusy) { fBusy = true; }
    ~TBusyGuard() { fBusy = false; }

private:
    bool& fBusy;
};

// A deep copy: each first-column cell is copied with its children, while other cells are cloned
// alone; missing cells stay null.
QStandardItem* CopyTree(const QStandardItem* ASource) {
    QStandardItem* copy = ASource->clone();
    for (int r = 0; r < ASource->rowCount(); ++r) {
        QList<QStandardItem*> row;
        for (int c = 0; c < ASource->columnCount(); ++c) {
            const QStandardItem* cell = ASource->child(r, c);
            row.append(cell ? (c == 0 ? CopyTree(cell) : cell->clone()) : nullptr);
        }
        copy->appendRow(row);
    }
    return copy;
}

} // namespace

TTreeViewUndoRedoMngr::TTreeViewUndoRedoMngr(QTreeView* ATreeView, QObject* AOwner)
    : QObject(AOwner),
      fTreeView(ATreeView),
      fModel(qobject_cast<QStandardItemModel*>(ATreeView->model())),
      fUndoAction(new QAction(ATreeView)),
      fRedoAction(new QAction(ATreeView)) {
    // Every step works on QStandardItems, so any other model is refused at construction.
    if (!fModel) throw Exception("TTreeViewUndoRedoMngr: a árvore precisa de um QStandardItemModel");
    fUndoAction->setShortcut(QKeySequence::Undo);
    fRedoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    for (QAction* a : {fUndoAction, fRedoAction}) {
        // The shortcuts act only while focus is in the tree or in one of its children.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        ATreeView->addAction(a);
    }
    // A failing step cannot leave through the event loop: the user sees why.
    auto shown = [this](const char* ATitle, void (TTreeViewUndoRedoMngr::*AStep)()) {
        try {
            (this->*AStep)();
        } catch (const std::exception& e) {
            QMessageBox::warning(fTreeView, ATitle, QString::fromUtf8(e.what()));
        }
    };
    // [=] copies this and the lambda into the connection, so the connection outlives the
    // constructor's locals.
    connect(fUndoAction, &QAction::triggered, this, [=] { shown("Desfazer", &TTreeViewUndoRedoMngr::Desfazer); });
    connect(fRedoAction, &QAction::triggered, this, [=] { shown("Refazer", &TTreeViewUndoRedoMngr::Refazer); });
}

// Records go first: they may hold rows whose items the model no longer knows.
TTreeViewUndoRedoMngr::~TTreeViewUndoRedoMngr() { ClearUndoRedo(); }

// Top-level items have no parent(); their row belongs to the model's invisible root item.
QStandardItem* TTreeViewUndoRedoMngr::ParentOf(const QStandardItem* ANode) const {
    return ANode->parent() ? ANode->parent() : fModel->invisibleRootItem();
}

void TTreeViewUndoRedoMngr::Push(std::unique_ptr<TTreeOperation> AOp) {
    // A new record drops the redo history, because those records assumed the state before this
    // change.
    fRedoStack.clear();
    // UndoLimit 0 or less means no limit. For example, with UndoLimit 3 and 3 records, all but the
    // newest 2 are erased, and the push makes 3 again.
    if (UndoLimit > 0 && int(fUndoStack.size()) >= UndoLimit)
        fUndoStack.erase(fUndoStack.begin(), fUndoStack.end() - (UndoLimit - 1));
    AOp->TreeView = fTreeView;
    fUndoStack.push_back(std::move(AOp));
}

void TTreeViewUndoRedoMngr::AddToUndo(QStandardItem* ANode, TTipoOper ATipoOper, const QVariant& AOldValue,
                                      const QVariant& ANewValue, int AIndex, QStandardItem* AFormerParent,
                                      int AColumnIndex, bool ALinkedOperation) {
    // Deletions must carry the removed row so it can be put back, so they use the other overload.
    if (ATipoOper == ToDeleteNode || ATipoOper == ToCut)
        throw Exception("TTreeViewUndoRedoMngr.AddToUndo: uma exclusão é registrada com a linha retirada");
    auto op = std::make_unique<TTreeOperation>();
    op->Tipo = ATipoOper;
    op->Node = ANode;
    op->OldValue = AOldValue;
    op->NewValue = ANewValue;
    op->ColumnIndex = AColumnIndex;
    op->LinkedOperation = ALinkedOperation;
    if (ATipoOper == ToMoveNode) {
        // For a move, AFormerParent and AIndex give where the node was before it moved; a null
        // parent means top level.
        op->Parent = AFormerParent ? AFormerParent : fModel->invisibleRootItem();
        op->Index = AIndex;
    }
    Push(std::move(op));
}

void TTreeViewUndoRedoMngr::AddToUndo(TDetachedRow ARow, TTipoOper ATipoOper, int AColumnIndex, bool ALinkedOperation) {
    if (ATipoOper != ToDeleteNode && ATipoOper != ToCut)
        throw Exception("TTreeViewUndoRedoMngr.AddToUndo: só exclusões são registradas com a linha retirada");
    // The row must come from TakeNode; a CopyNodes result has no former parent and is refused.
    if (!ARow.Node() || !ARow.FormerParent())
        throw Exception("TTreeViewUndoRedoMngr.AddToUndo: a linha não foi retirada da árvore");
    auto op = std::make_unique<TTreeOperation>();
    op->Tipo = ATipoOper;
    op->Node = ARow.Node();
    op->Parent = ARow.FormerParent();
    op->Index = ARow.FormerRow();
    op->ColumnIndex = AColumnIndex;
    op->LinkedOperation = ALinkedOperation;
    // The record owns the detached items from here until they are put back or the record is
    // dropped.
    op->Detached = std::move(ARow);
    Push(std::move(op));
}

// For this to work, every record of a group after its first must be added with ALinkedOperation
// true.
void TTreeViewUndoRedoMngr::Desfazer() {
    // A group ends at its first record: undo goes on while the record just undone is linked.
    while (const TTreeOperation* op = Step(true, fUndoStack, fRedoStack))
        if (!op->LinkedOperation) break;
}

void TTreeViewUndoRedoMngr::Refazer() {
    // Redo first takes the group's unlinked start. It then continues while the next record is
    // linked, so records A, B, C come back in that order.
    if (!Step(false, fRedoStack, fUndoStack)) return;
    while (!fRedoStack.empty() && fRedoStack.back()->LinkedOperation) Step(false, fRedoStack, fUndoStack);
}

void TTreeViewUndoRedoMngr::ClearUndoRedo() {
    // Dropping the records also frees any detached rows they own.
    fUndoStack.clear();
    fRedoStack.clear();
}

QString TTreeViewUndoRedoMngr::UndoCaption() const {
    // Empty when there is nothing to undo; otherwise the caption for the top record's type.
    return fUndoStack.empty() ? QString() : QString::fromUtf8(kCaptions[fUndoStack.back()->Tipo]);
}

QString TTreeViewUndoRedoMngr::RedoCaption() const {
    return fRedoStack.empty() ? QString() : QString::fromUtf8(kCaptions[fRedoStack.back()->Tipo]);
}

TDetachedRow TTreeViewUndoRedoMngr::TakeNode(QStandardItem* ANode) {
    QStandardItemModel* model = ANode->model();
    // Only an item inside a model can be taken out; a loose item is refused.
    QStandardItem* parent = ANode->parent() ? ANode->parent() : model ? model->invisibleRootItem() : nullptr;
    if (!parent) throw Exception("TTreeViewUndoRedoMngr.TakeNode: o nó não está em uma árvore");
    int row = ANode->row();
    // takeRow removes every column of the row, and the row number is kept for PutBack.
    return TDetachedRow(parent->takeRow(row), parent, row);
}

TDetachedRow TTreeViewUndoRedoMngr::CopyNodes(const QStandardItem* ANode) {
    // The copy belongs to no model, so it gets a null former parent and row -1.
    QList<QStandardItem*> row{CopyTree(ANode)};
    // The other columns of the node's row are cloned too, so the copy holds the whole row.
    if (const QStandardItem* parent = ANode->parent() ? ANode->parent()
                                      : ANode->model()                ? ANode->model()->invisibleRootItem()
                                                                      : nullptr)
        for (int c = 1; c < parent->columnCount(); ++c) {
            const QStandardItem* cell = parent->child(ANode->row(), c);
            row.append(cell ? cell->clone() : nullptr);
        }
    return TDetachedRow(std::move(row), nullptr, -1);
}

const TTreeOperation* TTreeViewUndoRedoMngr::Step(bool AUndoMode, TStack& AFrom, TStack& ATo) {
    if (AFrom.empty()) return nullptr;
    // fBusy stays true while the record is applied, callbacks included, and is cleared even when a
    // throw occurs.
    TBusyGuard guard(fBusy);
    // The record moves to the other stack before it is applied, and it stays there even if Apply
    // throws.
    ATo.push_back(std::move(AFrom.back()));
    AFrom.pop_back();
    TTreeOperation& op = *ATo.back();
    QStandardItem* parent = op.Detached.Node() ? nullptr : ParentOf(op.Node);
    Apply(AUndoMode, op);
    // A record that holds a detached row after Apply means its node was just removed, so focus
    // goes to the former parent.
    bool removed = op.Detached.Node() != nullptr;
    if (AutoFocusNode) FocusAfter(removed, removed ? op.Detached.FormerParent() : parent, op);
    // OnUndoRedo sees the record as it is after the change.
    if (OnUndoRedo) OnUndoRedo(this, AUndoMode, op);
    return &op;
}

void TTreeViewUndoRedoMngr::Apply(bool AUndoMode, TTreeOperation& AOp) {
    switch (AOp.Tipo) {
    case ToEditNode: {
        const QVariant& value = AUndoMode ? AOp.OldValue : AOp.NewValue;
        // A negative ColumnIndex is treated as column 0.
        int column = std::max(AOp.ColumnIndex, 0);
        // When OnSetValue is set, it replaces the direct write and receives the column.
        if (OnSetValue) {
            OnSetValue(this, AUndoMode, AOp.Node, column, value);
        } else if (QStandardItem* cell = column == 0 ? AOp.Node : ParentOf(AOp.Node)->child(AOp.Node->row(), column)) {
            cell->setData(value, Qt::EditRole);
        }
        break;
    }
    case ToAddNode:
    case ToPaste:
        // Add and paste are undone by taking the node out and redone by putting it back; delete
        // and cut work the other way round.
        AUndoMode ? TakeOut(AOp) : PutBack(AOp);
        break;
    case ToDeleteNode:
    case ToCut:
        AUndoMode ? PutBack(AOp) : TakeOut(AOp);
        break;
    case ToMoveNode:
        // A move is its own inverse, so both directions call Swap.
        Swap(AOp);
        break;
    }
}

void TTreeViewUndoRedoMngr::TakeOut(TTreeOperation& AOp) {
    // The record remembers where the node was taken from, so the opposite step puts it back there.
    AOp.Detached = TakeNode(AOp.Node);
    AOp.Parent = AOp.Detached.FormerParent();
    AOp.Index = AOp.Detached.FormerRow();
}

// Back where the row was taken from: a node added last comes back as the last child.
void TTreeViewUndoRedoMngr::PutBack(TTreeOperation& AOp) {
    QStandardItem* parent = AOp.Detached.FormerParent();
    // The row is clamped in case the parent has fewer rows now. For example, row 5 under a parent
    // with 3 rows goes in at 3, the end.
    int row = std::clamp(AOp.Detached.FormerRow(), 0, parent->rowCount());
    parent->insertRow(row, AOp.Detached.Release());
    // The items now belong to the model, and the record holds an empty row again.
    AOp.Detached = TDetachedRow();
    AOp.Parent = parent;
    AOp.Index = row;
}

// The record keeps the other place of the node, so the same record serves both directions.
void TTreeViewUndoRedoMngr::Swap(TTreeOperation& AOp) {
    QStandardItem* present = ParentOf(AOp.Node);
    int presentRow = AOp.Node->row();
    QStandardItem* target = AOp.Parent;
    QList<QStandardItem*> row = present->takeRow(presentRow);
    // For example, a node at row 2 under P whose record says Q, row 0 goes to Q, row 0, and the
    // record then says P, row 2.
    target->insertRow(std::clamp(AOp.Index, 0, target->rowCount()), row);
    AOp.Parent = present;
    AOp.Index = presentRow;
}

// Focusing scrolls, and scrolling lays out the whole view: it is done once, when the event loop
// next runs, for the last step taken since, so a run of steps does not lay out the view per step.
void TTreeViewUndoRedoMngr::FocusAfter(bool ARemoved, QStandardItem* AParent, const TTreeOperation& AOp) {
    // After a removal the former parent gets focus; otherwise the node itself gets focus, in the
    // record's column.
    QStandardItem* node = ARemoved ? AParent : AOp.Node;
    // No node, or the invisible root, gives an invalid target, which clears the current index.
    fFocusTarget = !node || node == fModel->invisibleRootItem()
                       ? QPersistentModelIndex()
                       : QPersistentModelIndex(node->index().siblingAtColumn(std::max(AOp.ColumnIndex, 0)));
    // Later steps in the same run only replace the target.
    if (fFocusPending) return;
    fFocusPending = true;
    QMetaObject::invokeMethod(this, [this] { ApplyFocus(); }, Qt::QueuedConnection);
}

void TTreeViewUndoRedoMngr::ApplyFocus() {
    fFocusPending = false;
    // The persistent index also becomes invalid if its row was removed after it was stored.
    if (!fFocusTarget.isValid()) {
        fTreeView->setCurrentIndex(QModelIndex());
        return;
    }
    QModelIndex index = fFocusTarget;
    fTreeView->expand(index.siblingAtColumn(0));
    fTreeView->scrollTo(index, QAbstractItemView::PositionAtCenter);
    fTreeView->setCurrentIndex(index);
}

} // namespace kv
