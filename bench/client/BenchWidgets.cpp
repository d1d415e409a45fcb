// The small widgets, each against its baseline in the same run:
// - recording, undoing and redoing 10,000 tree operations (adds and cell edits) with the undo
//   history, against the same model operations done directly (goal: within 2x);
// - deleting a 10,000-node subtree and undoing it with the history, against taking the row out
//   and putting it back directly (goal: within 2x);
// - one repaint of the date ruler with 366 days, 50 marks, exercises, closings and movements
//   (goal: under 5 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QStandardItemModel>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "../BenchTimed.hpp"
#include "widgets/TreeViewUndoRedoMngr.hpp"
#include "widgets/uDateRuler.hpp"

namespace {

constexpr int kOperations = 10000;
constexpr int kParents = 100;

// A model in a shown view: both sides pay the view's signal handling and, at the end, its layout.
struct TTree {
    QStandardItemModel model;
    QTreeView view;
    TTree() {
        model.setColumnCount(2);
        view.setModel(&model);
        view.resize(400, 600);
        view.show();
        for (int p = 0; p < kParents; ++p) model.appendRow({new QStandardItem("p"), new QStandardItem});
    }
    QStandardItem* Parent(int I) { return model.item(I % kParents); }
    QStandardItem* Cell(QStandardItem* ANode) { return ANode->parent()->child(ANode->row(), 1); }
};

// Even operations add a node under one of the parents, odd ones edit the added node's value.
void BM_History10kOperations(benchmark::State& state) {
    kvbench::Timed(state, "history", [] {
        TTree tree;
        kv::TTreeViewUndoRedoMngr mngr(&tree.view);
        QStandardItem* last = nullptr;
        for (int i = 0; i < kOperations; ++i) {
            if (i % 2 == 0) {
                last = new QStandardItem("n");
                tree.Parent(i / 2)->appendRow({last, new QStandardItem});
                mngr.AddToUndo(last, kv::ToAddNode, {}, {}, -1, nullptr, -1, false);
            } else {
                tree.Cell(last)->setData(i, Qt::EditRole);
                mngr.AddToUndo(last, kv::ToEditNode, QVariant(), i, -1, nullptr, 1, false);
            }
        }
        for (int i = 0; i < kOperations; ++i) mngr.Desfazer();
        for (int i = 0; i < kOperations; ++i) mngr.Refazer();
        QCoreApplication::processEvents();  // the posted layout, and the history's focus
        benchmark::DoNotOptimize(tree.model.rowCount());
    });
}

void BM_Direct10kOperations(benchmark::State& state) {
    kvbench::Timed(state, "direct", [] {
        TTree tree;
        std::vector<QStandardItem*> nodes;
        std::vector<QList<QStandardItem*>> taken(kOperations / 2);
        for (int i = 0; i < kOperations; ++i) {
            if (i % 2 == 0) {
                nodes.push_back(new QStandardItem("n"));
                tree.Parent(i / 2)->appendRow({nodes.back(), new QStandardItem});
            } else {
                tree.Cell(nodes.back())->setData(i, Qt::EditRole);
            }
        }
        for (int i = kOperations - 1; i >= 0; --i) {
            QStandardItem* node = nodes[i / 2];
            if (i % 2 == 1) {
                tree.Cell(node)->setData(QVariant(), Qt::EditRole);
            } else {
                QStandardItem* parent = node->parent();
                taken[i / 2] = parent->takeRow(node->row());
            }
        }
        for (int i = 0; i < kOperations; ++i) {
            if (i % 2 == 0) {
                QStandardItem* parent = tree.Parent(i / 2);
                parent->insertRow(parent->rowCount(), taken[i / 2]);
            } else {
                tree.Cell(nodes[i / 2])->setData(i, Qt::EditRole);
            }
        }
        QCoreApplication::processEvents();  // the posted layout, and the history's focus
        benchmark::DoNotOptimize(tree.model.rowCount());
    });
}

// A subtree of 100 children with 99 grandchildren each, beside the parents: 10,000 nodes.
QStandardItem* BigSubtree(TTree& ATree) {
    auto* root = new QStandardItem("r");
    for (int c = 0; c < 100; ++c) {
        auto* child = new QStandardItem("c");
        for (int g = 0; g < 99; ++g) child->appendRow({new QStandardItem("g"), new QStandardItem("1")});
        root->appendRow({child, new QStandardItem});
    }
    ATree.model.insertRow(50, {root, new QStandardItem});
    return root;
}

// Builds the tree outside the measured part; keeps the mean of the measured part by name.
template <class F>
void TimedSubtree(benchmark::State& state, const char* AName, F&& ABody) {
    double total = 0;
    for (auto _ : state) {
        TTree tree;
        QStandardItem* root = BigSubtree(tree);
        auto t0 = std::chrono::steady_clock::now();
        ABody(tree, root);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
    }
    kvbench::Seconds()[AName] = total / double(state.iterations());
}

void BM_HistoryDeleteAndUndoSubtree(benchmark::State& state) {
    TimedSubtree(state, "history subtree", [](TTree& ATree, QStandardItem* ARoot) {
        kv::TTreeViewUndoRedoMngr mngr(&ATree.view);
        mngr.AddToUndo(kv::TTreeViewUndoRedoMngr::TakeNode(ARoot), kv::ToDeleteNode, 0, false);
        mngr.Desfazer();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(ATree.model.rowCount());
    });
}

void BM_DirectDeleteAndRestoreSubtree(benchmark::State& state) {
    TimedSubtree(state, "direct subtree", [](TTree& ATree, QStandardItem* ARoot) {
        int row = ARoot->row();
        QList<QStandardItem*> taken = ATree.model.invisibleRootItem()->takeRow(row);
        ATree.model.invisibleRootItem()->insertRow(row, taken);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(ATree.model.rowCount());
    });
}

void BM_RulerRepaint(benchmark::State& state) {
    kv::TDateRuler ruler;
    ruler.SetAno(2024);
    ruler.resize(1000, 110);
    for (int d = 0; d < 50; ++d) {
        kv::TPerMark* m = ruler.AddRemoveMark(3 + d * 7);
        m->Text = QString("P%1").arg(d + 1);
        m->Fixed = d % 10 == 0;
    }
    for (auto [ini, fim] : {std::pair{0, 181}, std::pair{182, 365}}) {
        auto e = std::make_unique<kv::TExercMark>();
        e->DiaIni = ini;
        e->DiaFim = fim;
        ruler.ExercMarks().push_back(std::move(e));
    }
    ruler.Encerramentos() = {31, 60, 91};
    ruler.Init();
    for (int d = 0; d < 366; ++d) {
        ruler.MarkDays[d].day = uint16_t(d | (d % 7 == 0 ? 0x8000 : 0));
        ruler.MarkDays[d].db = d % 2;
        ruler.MarkDays[d].cr = d % 3 == 0;
    }
    ruler.SetMinDate(QDate(2024, 1, 20));
    ruler.SetSelDiaIni(100);
    ruler.SetSelDiaFim(180);
    QImage image(ruler.size(), QImage::Format_ARGB32_Premultiplied);
    kvbench::Timed(state, "ruler", [&] { ruler.render(&image); });
}

} // namespace

BENCHMARK(BM_History10kOperations)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Direct10kOperations)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_HistoryDeleteAndUndoSubtree)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);
BENCHMARK(BM_DirectDeleteAndRestoreSubtree)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);
BENCHMARK(BM_RulerRepaint)->Unit(benchmark::kMillisecond)->MinTime(1);

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    auto& s = kvbench::Seconds();
    if (s["direct"] > 0)
        std::printf("10,000 operations recorded, undone and redone / direct: %.2f (goal <= 2)\n", s["history"] / s["direct"]);
    if (s["direct subtree"] > 0)
        std::printf("10,000-node subtree deleted and undone / direct: %.2f (goal <= 2)\n",
                    s["history subtree"] / s["direct subtree"]);
    if (s["ruler"] > 0) std::printf("ruler repaint, 366 days and 50 marks: %.2f ms (goal < 5)\n", s["ruler"] * 1e3);
    benchmark::Shutdown();
    return 0;
}
