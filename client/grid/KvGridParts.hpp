#pragma once
// The parts of the list control: the column definitions, the search box and its panel, the grid
// view and the control's actions. GUI thread only.
#include <QAction>
#include <QLineEdit>
#include <QTableView>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QLabel;

namespace kv {

class TKvContainer;

// One column of the list: a property of the data class, its title and width (0: the view's).
struct TKvGridProperty {
    std::string PropertyName;
    std::string Caption;
    int Width = 0;
    // The property name, or the collection's default when it has none.
    std::string DisplayName() const { return PropertyName.empty() ? "TKvGridProperty" : PropertyName; }
};

class TKvGridProperties {
public:
    // A new item, appended.
    TKvGridProperty& Add() { return fItems.emplace_back(); }
    void Add(TKvGridProperty AItem) { fItems.push_back(std::move(AItem)); }
    int Count() const { return int(fItems.size()); }
    bool Empty() const { return fItems.empty(); }
    void Clear() { fItems.clear(); }
    const TKvGridProperty& operator[](int AIndex) const { return fItems.at(std::size_t(AIndex)); }
    auto begin() const { return fItems.begin(); }
    auto end() const { return fItems.end(); }

private:
    std::vector<TKvGridProperty> fItems;
};

// A search box: a clear button while it holds text, the magnifier while it is empty.
class TSearchEdit : public QLineEdit {
public:
    explicit TSearchEdit(QWidget* AParent = nullptr);

private:
    QAction* fLupa;
};

// The search box with the label that names the column searched in.
class TSearchPanel : public QWidget {
public:
    explicit TSearchPanel(TKvContainer* AContainer);
    TSearchEdit* Edit() const { return fEdit; }
    QLabel* Label() const { return fLabel; }
    // The model column searched in; -1 for none. The label shows its title.
    int Column() const { return fColumn; }
    void SetColumn(int AColumn, const QString& ACaption);

private:
    TKvContainer* fContainer;
    QLabel* fLabel;
    TSearchEdit* fEdit;
    int fColumn = -1;
};

// The container's grid: Enter acts like a double click, and the focus reaches the container.
class TKvDBGrid : public QTableView {
public:
    explicit TKvDBGrid(TKvContainer* AContainer);
    TKvContainer* Container() const { return fContainer; }

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;

private:
    TKvContainer* fContainer;
};

// An action of the container: runs one of its operations; Caption starts as the action's text.
class TActionContainer : public QAction {
public:
    TActionContainer(TKvContainer* AContainer, const QString& ACaption, std::function<void(TKvContainer&)> AExecute);
    QString Caption() const { return text(); }
    TKvContainer* Container() const { return fContainer; }
    void Execute();

private:
    TKvContainer* fContainer;
    std::function<void(TKvContainer&)> fExecute;
};

} // namespace kv
