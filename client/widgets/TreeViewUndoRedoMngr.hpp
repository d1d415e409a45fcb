#pragma once
// The undo and redo history of a tree view over a QStandardItemModel. The form records each change
// it made to the tree; the manager takes changes back and applies them again, one operation or one
// group of linked operations at a time. It moves nodes itself and leaves cell values to the form
// (OnSetValue).
//
// Nodes are never copied: a removed node's row (every column, every role, its descendants) is taken
// out of the model and kept by the record, and the same items go back on undo or redo, so a record
// of an edit or a move always names a live item. A record names its parent by the item, never by a
// position in the tree, so a step costs no walk over the tree. GUI thread only.
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

namespace kv {

enum TTipoOper { ToAddNode, ToEditNode, ToDeleteNode, ToMoveNode, ToPaste, ToCut };

// A row out of its tree: its items (the node first), owned, and where it came from.
class TDetachedRow {
public:
    TDetachedRow() = default;
    TDetachedRow(QList<QStandardItem*> AItems, QStandardItem* AFormerParent, int AFormerRow);
    TDetachedRow(TDetachedRow&& AOther) noexcept;
    TDetachedRow& operator=(TDetachedRow&& AOther) noexcept;
    ~TDetachedRow();

    QStandardItem* Node() const { return fItems.isEmpty() ? nullptr : fItems.first(); }
    // The parent the row had (the model's invisible root for the top level), none for a copy.
    QStandardItem* FormerParent() const { return fFormerParent; }
    int FormerRow() const { return fFormerRow; }
    // Hands the items to a parent: the row no longer owns them.
    QList<QStandardItem*> Release();

private:
    QList<QStandardItem*> fItems;
    QStandardItem* fFormerParent = nullptr;
    int fFormerRow = -1;
};

struct TTreeOperation {
    TTipoOper Tipo = ToAddNode;
    // The node (the row's first item): in the tree, or held by Detached while out of it.
    QStandardItem* Node = nullptr;
    QTreeView* TreeView = nullptr;
    QVariant NewValue;  // edits: the value after the change
    QVariant OldValue;  // edits: the value before the change
    // Moves: the other place of the node (before the move, and after each step the place it left).
    // Adds and deletions: its place among its siblings when it was last taken out.
    QStandardItem* Parent = nullptr;
    int Index = -1;
    int ColumnIndex = -1;
    // The record belongs to the group of the record before it.
    bool LinkedOperation = false;
    TDetachedRow Detached;
};

class TTreeViewUndoRedoMngr : public QObject {
public:
    // A step focuses the node it concerns (its former parent when it took the node out) once the
    // event loop runs again; AutoFocusNode off leaves the focus alone.
    // Attaches Ctrl+Z and Ctrl+Y / Ctrl+Shift+Z to the view: an edit open in the view keeps its own.
    explicit TTreeViewUndoRedoMngr(QTreeView* ATreeView, QObject* AOwner = nullptr);
    ~TTreeViewUndoRedoMngr() override;

    // Records a change the form has made. ToAddNode, ToPaste: ANode the added node. ToEditNode: the
    // node edited, the values and the column. ToMoveNode: the node after the move, AIndex its
    // position before and AFormerParent its parent before (none: the top level). Empties the redo
    // history; with UndoLimit reached the oldest record goes.
    void AddToUndo(QStandardItem* ANode, TTipoOper ATipoOper, const QVariant& AOldValue, const QVariant& ANewValue,
                   int AIndex, QStandardItem* AFormerParent, int AColumnIndex, bool ALinkedOperation);
    // Records a deletion or a cut (ToDeleteNode, ToCut): the row taken out with TakeNode.
    void AddToUndo(TDetachedRow ARow, TTipoOper ATipoOper, int AColumnIndex, bool ALinkedOperation);

    void Desfazer();
    void Refazer();
    void ClearUndoRedo();
    bool Busy() const { return fBusy; }
    int UndoCount() const { return int(fUndoStack.size()); }
    int RedoCount() const { return int(fRedoStack.size()); }
    // "Adicionar", "Editar", "Excluir", "Mover", "Colar" or "Recortar"; empty without records.
    QString UndoCaption() const;
    QString RedoCaption() const;

    // Takes the node's row (every column, its descendants) out of its tree.
    static TDetachedRow TakeNode(QStandardItem* ANode);
    // A copy of the node's row and its descendants with every role, outside any tree (for a paste).
    static TDetachedRow CopyNodes(const QStandardItem* ANode);

    bool AutoFocusNode = true;
    // 0: no limit; applied when recording.
    int UndoLimit = 0;
    // Sets a cell's value for an edit step; without it the cell's edit role takes the value.
    std::function<void(TTreeViewUndoRedoMngr*, bool AUndoMode, QStandardItem* ANode, int AColumnIndex,
                       const QVariant& AValue)>
        OnSetValue;
    std::function<void(TTreeViewUndoRedoMngr*, bool AUndoMode, const TTreeOperation& AOperation)> OnUndoRedo;

    QAction* UndoAction() const { return fUndoAction; }
    QAction* RedoAction() const { return fRedoAction; }

private:
    using TStack = std::vector<std::unique_ptr<TTreeOperation>>;
    // Applies the last record of AFrom and moves it to ATo; the record, none when AFrom is empty.
    const TTreeOperation* Step(bool AUndoMode, TStack& AFrom, TStack& ATo);
    void Apply(bool AUndoMode, TTreeOperation& AOp);
    void TakeOut(TTreeOperation& AOp);
    void PutBack(TTreeOperation& AOp);
    void Swap(TTreeOperation& AOp);
    void FocusAfter(bool ARemoved, QStandardItem* AParent, const TTreeOperation& AOp);
    void ApplyFocus();
    QStandardItem* ParentOf(const QStandardItem* ANode) const;
    void Push(std::unique_ptr<TTreeOperation> AOp);

    QTreeView* fTreeView;
    QStandardItemModel* fModel;
    bool fBusy = false;
    TStack fUndoStack;
    TStack fRedoStack;
    QAction* fUndoAction;
    QAction* fRedoAction;
    QPersistentModelIndex fFocusTarget;
    bool fFocusPending = false;
};

} // namespace kv
