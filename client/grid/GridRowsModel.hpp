#pragma once
// The rows of a list window: a columnar table of one class's plain column values, fetched a page
// at a time from the server module's GetRows on the session's worker (the first rows show while
// the rest arrive), sorted with the pt_BR collator and searched without regard to accents or
// case. Sorting and searching never reach the server and never build expression text.
// GUI thread only; pages are fetched and decoded on the session's worker.
#include <QAbstractTableModel>
#include <QCollatorSortKey>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv {

class TSessionWorker;

enum class TGridKind : uint8_t { gkInt, gkEnum, gkRef, gkBool, gkFloat, gkCurrency, gkText, gkDate, gkDateTime, gkTime };

// Numbers (keys, enumerations, booleans, reals) or texts (texts and ISO dates, which order as text).
bool IsTextKind(TGridKind AKind);

struct TGridColumnInfo {
    QString Name;        // the property
    TGridKind Kind = TGridKind::gkText;
    QString RefClass;    // the class a reference column points at
};

// Column values of some rows; numbers and texts are kept apart, nulls beside them.
struct TGridColumnValues {
    std::vector<double> Numbers;
    std::vector<QString> Texts;
    std::vector<char> Nulls;
};

// One page as the server answers it.
struct TGridPage {
    std::vector<TGridColumnInfo> Columns;
    std::vector<TGridColumnValues> Values;
    int RowCount = 0;
    long long Total = -1;   // only the first page knows it
};

// Decodes a GetRows answer; a malformed one raises.
TGridPage DecodeGridPage(const std::string& AJson);

// What is fetched: the server class and method arguments.
struct TGridQuery {
    std::string ServerClass;
    std::string ClassName;
    std::string Properties;
    std::string Condition;
};

class TGridRowsModel : public QAbstractTableModel {
public:
    // Rows per page; the first is small so the first rows show at once.
    static constexpr int kFirstPageRows = 200;
    static constexpr int kPageRows = 2000;

    explicit TGridRowsModel(QObject* AParent = nullptr);
    ~TGridRowsModel() override;

    // Drops the rows and fetches the query's rows; OnFinished or OnFailed follows. A fetch still
    // running is abandoned.
    void Load(std::shared_ptr<TSessionWorker> AWorker, TGridQuery AQuery);
    void Clear();
    bool Loading() const { return fLoading; }
    // Appends rows of the same columns (the first page sets them).
    void AppendPage(TGridPage APage);

    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
    // Stable, by the pt_BR collator for texts; nulls first when ascending.
    void sort(int AColumn, Qt::SortOrder AOrder = Qt::AscendingOrder) override;

    // Keeps the rows whose column holds the text (texts: anywhere, without accents or case;
    // other kinds: the shown value equals it). Empty text or column -1 shows every row.
    void SetSearch(int AColumn, const QString& AText);
    int SortColumn() const { return fSortColumn; }
    Qt::SortOrder SortOrder() const { return fSortOrder; }

    const std::vector<TGridColumnInfo>& Columns() const { return fInfo; }
    int ColumnOf(const QString& AProperty) const;   // -1 when not shown
    void SetCaption(int AColumn, const QString& ACaption);
    // All rows fetched so far, shown or not.
    int LoadedRows() const { return fLoaded; }
    long long Total() const { return fTotal; }
    // The key (first column) of a shown row; -1 outside.
    long long KeyAt(int ARow) const;
    // The shown row of a key; -1 when not shown.
    int RowOfKey(long long AKey) const;
    // The keys of all shown rows, in their order.
    std::vector<long long> ShownKeys() const;
    // The raw value of a shown row (numbers as double, texts and ISO dates as QString); null for null.
    QVariant Value(int ARow, int AColumn) const;
    // The text a user sees in a cell.
    QString DisplayText(int ARow, int AColumn) const;

    // Every row of the query has arrived; or the fetch failed (the rows so far stay).
    std::function<void()> OnFinished;
    std::function<void(const QString&)> OnFailed;

private:
    // The first page without a key (it carries the total), then each after the last key read.
    void FetchPage(long long AAfterKey, int ALimit);
    void PageArrived(unsigned AGeneration, int ALimit, std::shared_ptr<TGridPage> APage, QString AError);
    void RebuildOrder();
    void RebuildView();
    bool Matches(int ASource) const;
    QString SourceText(int ASource, int AColumn) const;
    void EnsureFolded(int AColumn);
    void EnsureSortKeys(int AColumn);

    std::vector<TGridColumnInfo> fInfo;
    std::vector<QString> fCaptions;
    std::vector<TGridColumnValues> fCols;
    std::vector<std::vector<QString>> fFolded;            // per column, built on first search
    std::vector<std::vector<QCollatorSortKey>> fSortKeys;  // per column, built on first sort
    int fLoaded = 0;
    long long fTotal = -1;
    std::vector<int> fOrder;   // every row, sorted
    std::vector<int> fView;    // the shown rows, in order
    int fSortColumn = -1;
    Qt::SortOrder fSortOrder = Qt::AscendingOrder;
    int fSearchColumn = -1;
    QString fSearch;           // folded
    bool fResortWhenDone = false;

    std::shared_ptr<TSessionWorker> fWorker;
    TGridQuery fQuery;
    unsigned fGeneration = 0;
    bool fLoading = false;
};

} // namespace kv
