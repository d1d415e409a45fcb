// The tree's undo history: scenarios of recorded operations, each followed by the tree after every
// undo and redo; what a step focuses and reports; the history's limits; the keys on the view.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <sstream>

#include "widgets/TreeViewUndoRedoMngr.hpp"

namespace {

using kv::TTreeViewUndoRedoMngr;

// Each node stores "tag-" plus its name in this role. Tests read it back to prove that restored
// nodes keep their data and not only their text.
constexpr int kTagRole = Qt::UserRole + 1;

// A tree view over a model of named nodes (column 0) with a value column (1); the tree is written
// as "a(a1,a2=5),b": a node's name, "=value" when column 1 holds one, its children in brackets.
class TreeFixture : public ::testing::Test {
protected:
    // The model gets two columns before the view uses it, and the manager is attached to the view
    // before the starting tree is built.
    void SetUp() override {
        model.setColumnCount(2);
        view.setModel(&model);
        mngr = std::make_unique<TTreeViewUndoRedoMngr>(&view);
        Build("a(a1,a2,a3),b(b1),c");
    }

    // Parses the tree string with a stack of parents. '(' appends the pending name and makes the
    // last appended child the new parent. ')' appends the pending name and pops. ',' only appends.
    // For "a(a1,a2),b": a goes to the root and becomes the parent, a1 and a2 go under it, and b is
    // appended to the root at the end. Every row gets an empty column-1 item so that edits have a
    // cell.
    void Build(const std::string& ATree) {
        model.removeRows(0, model.rowCount());
        std::vector<QStandardItem*> parents{model.invisibleRootItem()};
        std::string name;
        auto flush = [&] {
            if (!name.empty()) parents.back()->appendRow({Node(name), new QStandardItem});
            name.clear();
        };
        for (char ch : ATree) {
            if (ch == '(') {
                flush();
                QStandardItem* p = parents.back();
                parents.push_back(p->child(p->rowCount() - 1));
            } else if (ch == ')') {
                flush();
                parents.pop_back();
            } else if (ch == ',') {
                flush();
            } else {
                name += ch;
            }
        }
        flush();
    }

    static QStandardItem* Node(const std::string& AName) {
        auto* item = new QStandardItem(QString::fromStdString(AName));
        item->setData(QString::fromStdString("tag-" + AName), kTagRole);
        return item;
    }

    // Writes the tree back in Build's notation, taking each value from the parent's column-1 child
    // at the same row. It recurses into nodes that have children.
    std::string Tree(QStandardItem* AParent = nullptr) const {
        if (!AParent) AParent = model.invisibleRootItem();
        std::string out;
        for (int r = 0; r < AParent->rowCount(); ++r) {
            QStandardItem* node = AParent->child(r);
            if (r) out += ',';
            out += node->text().toStdString();
            if (QStandardItem* value = AParent->child(r, 1); value && !value->text().isEmpty())
                out += "=" + value->text().toStdString();
            if (node->rowCount()) out += "(" + Tree(node) + ")";
        }
        return out;
    }

    // Depth-first search that returns the first node with the name. "-" returns null, so Parent
    // maps it to the root.
    QStandardItem* Find(const std::string& AName, QStandardItem* AParent = nullptr) const {
        if (AName == "-") return nullptr;
        if (!AParent) AParent = model.invisibleRootItem();
        for (int r = 0; r < AParent->rowCount(); ++r) {
            QStandardItem* node = AParent->child(r);
            if (node->text().toStdString() == AName) return node;
            if (QStandardItem* found = Find(AName, node)) return found;
        }
        return nullptr;
    }

    QStandardItem* Parent(const std::string& AName) const {
        QStandardItem* p = Find(AName);
        return p ? p : model.invisibleRootItem();
    }

    // Top-level items report no parent(), so they are mapped to the invisible root.
    QStandardItem* ParentOf(QStandardItem* ANode) const {
        return ANode->parent() ? ANode->parent() : model.invisibleRootItem();
    }

    // One form action, recorded as the form would: "add X P", "edit X value", "del X", "cut X",
    // "paste X P" (a copy of X named X'), "move X P index", "undo", "redo"; a trailing "&" links the
    // record to the one before it.
    void Run(const std::string& AAction) {
        // Tokens are read in order, so in "cut a &" only x = "a" is read. In "move c b 0 &" the
        // trailing "&" is never read as an argument; only the last character decides the link.
        std::istringstream in(AAction);
        std::string verb, x, p;
        in >> verb;
        if (verb == "undo") return mngr->Desfazer();
        if (verb == "redo") return mngr->Refazer();
        in >> x;
        bool linked = AAction.back() == '&';
        if (verb == "add") {
            in >> p;
            QStandardItem* node = Node(x);
            Parent(p)->appendRow({node, new QStandardItem});
            // The node is already in the model when the record is made, as the form would do it.
            mngr->AddToUndo(node, kv::ToAddNode, {}, {}, -1, nullptr, -1, linked);
        } else if (verb == "edit") {
            in >> p;
            QStandardItem* node = Find(x);
            QStandardItem* cell = ParentOf(node)->child(node->row(), 1);
            QVariant old = cell->data(Qt::EditRole);
            cell->setData(QString::fromStdString(p), Qt::EditRole);
            // The old value is captured before the new one is written, so undo can restore it. The
            // column index 1 points the record at the value cell.
            mngr->AddToUndo(node, kv::ToEditNode, old, cell->data(Qt::EditRole), -1, nullptr, 1, linked);
        } else if (verb == "del" || verb == "cut") {
            // TakeNode detaches the node's row from the model first, and the record receives that
            // detached row.
            mngr->AddToUndo(TTreeViewUndoRedoMngr::TakeNode(Find(x)), verb == "del" ? kv::ToDeleteNode : kv::ToCut,
                            0, linked);
        } else if (verb == "paste") {
            in >> p;
            // CopyNodes deep-copies the subtree, including descendants. The copy is renamed with
            // an apostrophe so Tree() can tell it from the original. The pointer is taken before
            // Release hands the row to the model.
            kv::TDetachedRow copy = TTreeViewUndoRedoMngr::CopyNodes(Find(x));
            QStandardItem* node = copy.Node();
            node->setText(node->text() + "'");
            Parent(p)->appendRow(copy.Release());
            mngr->AddToUndo(node, kv::ToPaste, {}, {}, -1, nullptr, 0, linked);
        } else if (verb == "move") {
            int index = 0;
            in >> p >> index;
            // takeRow and insertRow move the row's items without deleting them, so node stays
            // valid. The old parent and row are recorded so undo can put the node back in its
            // original place.
            QStandardItem* node = Find(x);
            QStandardItem* from = ParentOf(node);
            int fromRow = node->row();
            QList<QStandardItem*> row = from->takeRow(fromRow);
            Parent(p)->insertRow(index, row);
            mngr->AddToUndo(node, kv::ToMoveNode, {}, {}, fromRow, from, 0, linked);
        } else {
            FAIL() << "unknown action " << AAction;
        }
    }

    QStandardItemModel model;
    QTreeView view;
    std::unique_ptr<TTreeViewUndoRedoMngr> mngr;
};

struct TStep {
    const char* Action;
    const char* Tree;  // after the action
};

// A named list of actions, each paired with the tree expected after it, starting from SetUp's
// tree.
struct TScenario {
    const char* Name;
    std::vector<TStep> Steps;
};

// Start: a(a1,a2,a3),b(b1),c
const TScenario kScenarios[] = {
    {"added node goes and comes back at the end",
     {{"add d a", "a(a1,a2,a3,d),b(b1),c"},
      {"undo", "a(a1,a2,a3),b(b1),c"},
      {"redo", "a(a1,a2,a3,d),b(b1),c"},
      {"undo", "a(a1,a2,a3),b(b1),c"}}},
    {"deleted second child returns to the second place",
     {{"del a2", "a(a1,a3),b(b1),c"},
      {"undo", "a(a1,a2,a3),b(b1),c"},
      {"redo", "a(a1,a3),b(b1),c"},
      {"undo", "a(a1,a2,a3),b(b1),c"}}},
    {"deleted subtree returns with its descendants and values",
     {{"edit b1 7", "a(a1,a2,a3),b(b1=7),c"},
      {"del b", "a(a1,a2,a3),c"},
      {"undo", "a(a1,a2,a3),b(b1=7),c"},
      {"undo", "a(a1,a2,a3),b(b1),c"},
      {"redo", "a(a1,a2,a3),b(b1=7),c"},
      {"redo", "a(a1,a2,a3),c"}}},
    {"edit of a cell whose row is deleted and restored",
     {{"edit a2 5", "a(a1,a2=5,a3),b(b1),c"},
      {"del a2", "a(a1,a3),b(b1),c"},
      {"undo", "a(a1,a2=5,a3),b(b1),c"},
      {"undo", "a(a1,a2,a3),b(b1),c"},
      {"redo", "a(a1,a2=5,a3),b(b1),c"},
      {"redo", "a(a1,a3),b(b1),c"},
      {"undo", "a(a1,a2=5,a3),b(b1),c"}}},
    {"move to another parent, back and forth",
     {{"move a3 b 0", "a(a1,a2),b(a3,b1),c"},
      {"undo", "a(a1,a2,a3),b(b1),c"},
      {"redo", "a(a1,a2),b(a3,b1),c"},
      {"undo", "a(a1,a2,a3),b(b1),c"},
      {"redo", "a(a1,a2),b(a3,b1),c"}}},
    {"move among siblings and to the top level",
     {{"move a1 a 2", "a(a2,a3,a1),b(b1),c"},
      {"move b1 - 0", "b1,a(a2,a3,a1),b,c"},
      {"undo", "a(a2,a3,a1),b(b1),c"},
      {"undo", "a(a1,a2,a3),b(b1),c"},
      {"redo", "a(a2,a3,a1),b(b1),c"},
      {"redo", "b1,a(a2,a3,a1),b,c"}}},
    {"added node edited and moved, all undone and redone",
     {{"add d c", "a(a1,a2,a3),b(b1),c(d)"},
      {"edit d x", "a(a1,a2,a3),b(b1),c(d=x)"},
      {"move d b 1", "a(a1,a2,a3),b(b1,d=x),c"},
      {"undo", "a(a1,a2,a3),b(b1),c(d=x)"},
      {"undo", "a(a1,a2,a3),b(b1),c(d)"},
      {"undo", "a(a1,a2,a3),b(b1),c"},
      {"redo", "a(a1,a2,a3),b(b1),c(d)"},
      {"redo", "a(a1,a2,a3),b(b1),c(d=x)"},
      {"redo", "a(a1,a2,a3),b(b1,d=x),c"}}},
    {"cut and paste as one change",
     {{"paste a b", "a(a1,a2,a3),b(b1,a'(a1,a2,a3)),c"},
      {"cut a &", "b(b1,a'(a1,a2,a3)),c"},
      {"undo", "a(a1,a2,a3),b(b1),c"},
      {"redo", "b(b1,a'(a1,a2,a3)),c"}}},
    {"two adjacent groups undo and redo one group at a time",
     {{"del a1", "a(a2,a3),b(b1),c"},
      {"del a2 &", "a(a3),b(b1),c"},
      {"edit b1 1", "a(a3),b(b1=1),c"},
      {"move c b 0 &", "a(a3),b(c,b1=1)"},
      {"undo", "a(a3),b(b1),c"},
      {"undo", "a(a1,a2,a3),b(b1),c"},
      {"redo", "a(a3),b(b1),c"},
      {"redo", "a(a3),b(c,b1=1)"}}},
    {"a new record ends the redo history",
     {{"del c", "a(a1,a2,a3),b(b1)"},
      {"undo", "a(a1,a2,a3),b(b1),c"},
      {"add d -", "a(a1,a2,a3),b(b1),c,d"},
      {"redo", "a(a1,a2,a3),b(b1),c,d"},
      {"undo", "a(a1,a2,a3),b(b1),c"},
      {"undo", "a(a1,a2,a3),b(b1),c"}}},
};

class TreeScenario : public TreeFixture, public ::testing::WithParamInterface<TScenario> {};

// After every action, including each undo and redo, the tree must match and the manager must no
// longer be busy.
TEST_P(TreeScenario, TreeAfterEachStep) {
    int n = 0;
    for (const TStep& step : GetParam().Steps) {
        Run(step.Action);
        EXPECT_EQ(Tree(), step.Tree) << "step " << ++n << ": " << step.Action;
        EXPECT_FALSE(mngr->Busy());
    }
}

// Scenario names become test names, so characters other than letters and digits are turned into
// underscores.
INSTANTIATE_TEST_SUITE_P(TreeUndoRedo, TreeScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& AInfo) {
                             std::string name;
                             for (const char* c = AInfo.param.Name; *c; ++c)
                                 name += std::isalnum((unsigned char)*c) ? *c : '_';
                             return name;
                         });

// d1 is added under d after the record was made. Undo removes d with that subtree, and redo brings
// it back with d1's value 9 and its tag. Undo moves focus to the parent a; redo moves it to d.
TEST_F(TreeFixture, AddUndoRedoCaptionsFocusAndRoles) {
    Run("add d a");
    Find("d")->appendRow({Node("d1"), new QStandardItem("9")});
    EXPECT_EQ(mngr->UndoCaption(), "Adicionar");
    EXPECT_EQ(mngr->RedoCaption(), "");

    mngr->Desfazer();
    QCoreApplication::processEvents();
    EXPECT_EQ(Tree(), "a(a1,a2,a3),b(b1),c");
    EXPECT_EQ(view.currentIndex(), Find("a")->index());
    EXPECT_EQ(mngr->UndoCount(), 0);
    EXPECT_EQ(mngr->RedoCaption(), "Adicionar");

    mngr->Refazer();
    QCoreApplication::processEvents();
    EXPECT_EQ(Tree(), "a(a1,a2,a3,d(d1=9)),b(b1),c");
    EXPECT_EQ(Find("d1")->data(kTagRole).toString(), "tag-d1");
    EXPECT_EQ(view.currentIndex(), Find("d")->index());
}

// The record is given column -1, and the form's callback receives column 0 for both undo and redo.
// Undo then focuses column 0 of b1. OnUndoRedo reports the operation type, which is 1 for
// ToEditNode.
TEST_F(TreeFixture, EditStepSetsTheValueThroughTheFormAndFocusesItsColumn) {
    std::vector<std::string> calls;
    mngr->OnSetValue = [&](TTreeViewUndoRedoMngr*, bool AUndo, QStandardItem* ANode, int AColumn, const QVariant& AValue) {
        calls.push_back((AUndo ? "undo " : "redo ") + ANode->text().toStdString() + " " + std::to_string(AColumn) + " " +
                        AValue.toString().toStdString());
    };
    std::vector<std::string> reported;
    mngr->OnUndoRedo = [&](TTreeViewUndoRedoMngr*, bool AUndo, const kv::TTreeOperation& AOp) {
        reported.push_back((AUndo ? "undo " : "redo ") + std::to_string(AOp.Tipo));
    };
    mngr->AddToUndo(Find("b1"), kv::ToEditNode, "old", "new", -1, nullptr, -1, false);
    mngr->Desfazer();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.currentIndex(), Find("b1")->index().siblingAtColumn(0));
    mngr->Refazer();
    EXPECT_EQ(calls, (std::vector<std::string>{"undo b1 0 old", "redo b1 0 new"}));
    EXPECT_EQ(reported, (std::vector<std::string>{"undo 1", "redo 1"}));
}

// When the form's setter throws, Desfazer passes the exception on. The manager is idle again, and
// the record has still moved to the redo side.
TEST_F(TreeFixture, FailingStepLeavesTheManagerIdleAndTheRecordMoved) {
    mngr->OnSetValue = [](auto...) { throw std::runtime_error("recusado"); };
    Run("edit a1 3");
    EXPECT_THROW(mngr->Desfazer(), std::runtime_error);
    EXPECT_FALSE(mngr->Busy());
    EXPECT_EQ(mngr->RedoCount(), 1);
}

// With a limit of 2, the oldest record ("del a1") is dropped. So three undos restore only a3 and
// a2, and the third undo does nothing.
TEST_F(TreeFixture, UndoLimitKeepsTheNewestRecords) {
    mngr->UndoLimit = 2;
    Run("del a1");
    Run("del a2");
    Run("del a3");
    EXPECT_EQ(mngr->UndoCount(), 2);
    mngr->Desfazer();
    mngr->Desfazer();
    mngr->Desfazer();
    EXPECT_EQ(Tree(), "a(a2,a3),b(b1),c");
    EXPECT_EQ(mngr->RedoCount(), 2);
}

TEST_F(TreeFixture, EmptyHistoryChangesNothing) {
    mngr->Desfazer();
    mngr->Refazer();
    EXPECT_EQ(Tree(), "a(a1,a2,a3),b(b1),c");
    EXPECT_FALSE(mngr->Busy());
    EXPECT_EQ(mngr->UndoCaption(), "");
}

// b is removed and d is added at the top level, then the add is undone. Clearing the history must
// leave neither b nor d in the tree.
TEST_F(TreeFixture, RecordsOfRemovedNodesAreFreedWithTheHistory) {
    Run("del b");
    Run("add d -");
    mngr->Desfazer();
    mngr->ClearUndoRedo();  // frees b's subtree and d (the sanitized run checks for leaks)
    EXPECT_EQ(Tree(), "a(a1,a2,a3),c");
    EXPECT_EQ(mngr->UndoCount() + mngr->RedoCount(), 0);
}

// The actions form two linked groups: {del a1, del a2} and {del b1, del c}. Ctrl+Z undoes the
// second group, then the first. Ctrl+Y and then Ctrl+Shift+Z redo them in order.
TEST_F(TreeFixture, KeysOnTheViewUndoAndRedoOneGroupEach) {
    for (const char* a : {"del a1", "del a2 &", "del b1", "del c &"}) Run(a);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus();
    const char* expected[] = {"a(a3),b(b1),c", "a(a1,a2,a3),b(b1),c", "a(a3),b(b1),c", "a(a3),b"};
    int n = 0;
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Z, Qt::ControlModifier},
                                                               {Qt::Key_Z, Qt::ControlModifier},
                                                               {Qt::Key_Y, Qt::ControlModifier},
                                                               {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier}};
    for (auto [key, mods] : keys) {
        QTest::keyClick(&view, key, mods);
        EXPECT_EQ(Tree(), expected[n]) << "key " << n;
        ++n;
    }
}

// While the line edit is open, Ctrl+Z undoes the typed "12" inside the editor. The tree and the
// one recorded deletion stay as they were.
TEST_F(TreeFixture, AnOpenCellEditorKeepsCtrlZForItsOwnText) {
    Run("del a1");
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QModelIndex cell = Find("b")->index().siblingAtColumn(1);
    view.setCurrentIndex(cell);
    view.edit(cell);
    auto* editor = view.findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, "12");
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), "");
    EXPECT_EQ(Tree(), "a(a2,a3),b(b1),c");
    EXPECT_EQ(mngr->UndoCount(), 1);
}

} // namespace
