/*
 * Turns GetRows JSON answers into column-wise pages and serves them to Qt views as a table model.
 * Load clears the model and raises a generation counter. FetchPage posts the call to the session
 * worker, which decodes the page off the GUI thread and queues PageArrived onto qApp, where a
 * stale generation is dropped. AppendPage adds each page's values to fCols, appends its source
 * rows to fOrder and its matching rows to fView, and then the next page is asked for after the
 * last key read. Sorting and searching only reorder or filter source-row indexes; folded texts and
 * collator keys are built per column on demand and extended as rows arrive.
 */
#include "grid/GridRowsModel.hpp"

#include <QApplication>
#include <QLocale>
#include <QPointer>
#include <algorithm>
#include <boost/json.hpp>
#include <numeric>

#include "base/KvException.hpp"
#include "grid/TextFold.hpp"
#include "proxy/SessionWorker.hpp"

namespace kv {

namespace json = boost::json;

// These four kinds live in Texts and every other kind in Numbers; DecodeGridPage, SourceText,
// Value and RebuildOrder all branch on this split, so the two must agree.
bool IsTextKind(TGridKind AKind) {
    return AKind == TGridKind::gkText || AKind == TGridKind::gkDate || AKind == TGridKind::gkDateTime ||
           AKind == TGridKind::gkTime;
}

namespace {

// An unknown kind name becomes text, so its cells show only when the server sends them as JSON
// strings; any other value reads as empty text.
TGridKind KindOf(std::string_view AName) {
    static const std::pair<const char*, TGridKind> kinds[] = {
        {"int", TGridKind::gkInt},     {"enum", TGridKind::gkEnum},         {"ref", TGridKind::gkRef},
        {"bool", TGridKind::gkBool},   {"float", TGridKind::gkFloat},       {"currency", TGridKind::gkCurrency},
        {"text", TGridKind::gkText},   {"date", TGridKind::gkDate},         {"datetime", TGridKind::gkDateTime},
        {"time", TGridKind::gkTime}};
    for (const auto& [name, kind] : kinds)
        if (AName == name) return kind;
    return TGridKind::gkText;
}

QString Str(const json::string& S) { return QString::fromUtf8(S.data(), qsizetype(S.size())); }

// Built once on first use and shared by every model; floats and currency are written with its
// separators rather than the user's locale.
const QLocale& Brazil() {
    static const QLocale l(QLocale::Portuguese, QLocale::Brazil);
    return l;
}

} // namespace

// Expects an object with "columns" (name, kind, optional class), "rows" as arrays in column order,
// and an optional "total". A missing key or a value of the wrong JSON type raises from
// Boost.JSON's at/as_* calls, and FetchPage turns that into a failed load.
TGridPage DecodeGridPage(const std::string& AJson) {
    json::value v = json::parse(AJson);
    const json::object& o = v.as_object();
    TGridPage page;
    for (const auto& c : o.at("columns").as_array()) {
        const auto& m = c.as_object();
        TGridColumnInfo info{Str(m.at("name").as_string()), KindOf(m.at("kind").as_string()), {}};
        if (auto* rc = m.if_contains("class")) info.RefClass = Str(rc->as_string());
        page.Columns.push_back(std::move(info));
    }
    const auto& rows = o.at("rows").as_array();
    page.RowCount = int(rows.size());
    // Values is column-major: one entry per column, and each column reserves only the vector its
    // kind will fill.
    page.Values.resize(page.Columns.size());
    for (std::size_t c = 0; c < page.Columns.size(); ++c) {
        auto& col = page.Values[c];
        bool text = IsTextKind(page.Columns[c].Kind);
        (text ? col.Texts.reserve(rows.size()) : col.Numbers.reserve(rows.size()));
        col.Nulls.reserve(rows.size());
    }
    for (const auto& r : rows) {
        const auto& row = r.as_array();
        // One row of the wrong width raises for the whole page, so a partial page is never
        // appended.
        if (row.size() != page.Columns.size()) throw Exception("Linha com colunas a mais ou a menos");
        for (std::size_t c = 0; c < row.size(); ++c) {
            auto& col = page.Values[c];
            const json::value& cell = row[c];
            // A null flag is pushed for every cell and a null still pushes a placeholder (empty
            // text or 0), so Nulls stays index-aligned with Texts or Numbers.
            col.Nulls.push_back(cell.is_null());
            if (IsTextKind(page.Columns[c].Kind)) {
                // A non-string value in a text column is stored as empty text with its null flag
                // false.
                col.Texts.push_back(cell.is_string() ? Str(cell.as_string()) : QString());
            } else if (cell.is_bool()) {
                // Booleans become 1 and 0, so an ascending sort puts false before true.
                col.Numbers.push_back(cell.as_bool() ? 1 : 0);
            } else {
                // to_number raises on a string or other non-numeric cell, which fails the page.
                col.Numbers.push_back(cell.is_null() ? 0 : cell.to_number<double>());
            }
        }
    }
    // Without "total" the page keeps -1, and AppendPage leaves the model's total as it was.
    if (auto* t = o.if_contains("total")) page.Total = t->to_number<long long>();
    return page;
}

TGridRowsModel::TGridRowsModel(QObject* AParent) : QAbstractTableModel(AParent) {}
TGridRowsModel::~TGridRowsModel() = default;

// Sort column, sort order and search are kept, so a reload comes back sorted and filtered the same
// way.
void TGridRowsModel::Clear() {
    beginResetModel();
    ++fGeneration;   // a page still on its way is dropped
    fLoading = false;
    fInfo.clear();
    fCaptions.clear();
    fCols.clear();
    fFolded.clear();
    fSortKeys.clear();
    fOrder.clear();
    fView.clear();
    fLoaded = 0;
    fTotal = -1;
    endResetModel();
}

void TGridRowsModel::Load(std::shared_ptr<TSessionWorker> AWorker, TGridQuery AQuery) {
    // Clear empties captions and column info, so both are copied first and put back after it.
    std::vector<QString> captions = fCaptions;
    std::vector<TGridColumnInfo> info = fInfo;
    Clear();
    fWorker = std::move(AWorker);
    fQuery = std::move(AQuery);
    fLoading = true;
    // Captions given before a reload stay with their columns.
    fCaptions = std::move(captions);
    // Putting fInfo back keeps columnCount at the old columns until the first page arrives and
    // replaces them.
    fInfo = std::move(info);
    FetchPage(-1, kFirstPageRows);
}

void TGridRowsModel::FetchPage(long long AAfterKey, int ALimit) {
    // The QPointer lets the queued callback see that the model was destroyed, and gen lets
    // PageArrived see that a newer Load or a Clear happened meanwhile.
    QPointer<TGridRowsModel> self(this);
    unsigned gen = fGeneration;
    json::array params{fQuery.ClassName, fQuery.Properties, fQuery.Condition, "", 0, ALimit, AAfterKey};
    std::string method = fQuery.ServerClass + ".GetRows";
    // Runs on the worker with either a client or a failure; the page is decoded there, so the GUI
    // thread only merges ready columns.
    fWorker->Post([self, gen, ALimit, params = std::move(params), method](TRpcClient* AClient, std::exception_ptr AFail) {
        auto page = std::make_shared<TGridPage>();
        QString error;
        try {
            // Rethrowing sends a connection failure through the same catch as a bad answer.
            if (AFail) std::rethrow_exception(AFail);
            *page = DecodeGridPage(json::serialize(AClient->Call(method, params)));
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
            // An empty error means success to PageArrived, so an exception with no text still gets
            // a message.
            if (error.isEmpty()) error = QStringLiteral("Falha ao ler as linhas");
        }
        // The model is looked at on the GUI thread only; qApp outlives every model.
        QMetaObject::invokeMethod(
            qApp,
            [self, gen, ALimit, page, error] {
                // self is null when the model was destroyed before the page arrived.
                if (self) self->PageArrived(gen, ALimit, page, error);
            },
            Qt::QueuedConnection);
    });
}

void TGridRowsModel::PageArrived(unsigned AGeneration, int ALimit, std::shared_ptr<TGridPage> APage, QString AError) {
    // Pages from an earlier generation, or arriving after Clear stopped the load, are ignored.
    if (AGeneration != fGeneration || !fLoading) return;
    if (!AError.isEmpty()) {
        fLoading = false;
        if (OnFailed) OnFailed(AError);
        return;
    }
    // A short page is the last: a first page of 150 rows against the limit of 200 ends the load,
    // while exactly 200 asks for another page, which may come back empty.
    bool last = APage->RowCount < ALimit;
    AppendPage(std::move(*APage));
    if (!last) {
        // The next page continues after the last key read, in key order.
        FetchPage((long long)(fCols[0].Numbers.back()), kPageRows);
        return;
    }
    fLoading = false;
    // A sort chosen while pages were arriving left the later rows unsorted at the end; it is
    // redone once, over every row.
    if (fResortWhenDone) {
        fResortWhenDone = false;
        RebuildOrder();
        RebuildView();
    }
    if (OnFinished) OnFinished();
}

void TGridRowsModel::AppendPage(TGridPage APage) {
    if (APage.Total >= 0) fTotal = APage.Total;
    // The first page after Clear, or a page with another column count, resets the model and sizes
    // every per-column vector; captions put back by Load survive only when their count matches.
    if (fCols.empty() || fInfo.size() != APage.Columns.size()) {
        bool keepCaptions = fCaptions.size() == APage.Columns.size();
        beginResetModel();
        fInfo = APage.Columns;
        fCols.assign(fInfo.size(), {});
        fFolded.assign(fInfo.size(), {});
        fSortKeys.assign(fInfo.size(), {});
        if (!keepCaptions) {
            fCaptions.clear();
            for (const auto& c : fInfo) fCaptions.push_back(c.Name);
        }
        endResetModel();
    }
    // An empty page still sets the columns above, so the headers show with no rows.
    if (APage.RowCount == 0) return;
    int first = fLoaded;
    for (std::size_t c = 0; c < fCols.size(); ++c) {
        auto& to = fCols[c];
        auto& from = APage.Values[c];
        to.Numbers.insert(to.Numbers.end(), from.Numbers.begin(), from.Numbers.end());
        to.Texts.insert(to.Texts.end(), std::make_move_iterator(from.Texts.begin()), std::make_move_iterator(from.Texts.end()));
        to.Nulls.insert(to.Nulls.end(), from.Nulls.begin(), from.Nulls.end());
    }
    fLoaded += APage.RowCount;
    // New rows go to the end of fOrder in arrival order; a sorted order stays stale until
    // RebuildOrder runs.
    for (int r = first; r < fLoaded; ++r) fOrder.push_back(r);
    if (fSortColumn >= 0) fResortWhenDone = true;   // sorted once every row is in
    // The new rows' folded texts must exist before Matches reads them below.
    if (fSearchColumn >= 0) EnsureFolded(fSearchColumn);
    std::vector<int> shown;
    for (int r = first; r < fLoaded; ++r)
        if (Matches(r)) shown.push_back(r);
    if (shown.empty()) return;
    // Only the new shown rows are inserted: with 200 rows in view and 150 new matches, rows 200 to
    // 349 are announced.
    beginInsertRows({}, int(fView.size()), int(fView.size() + shown.size()) - 1);
    fView.insert(fView.end(), shown.begin(), shown.end());
    endInsertRows();
    // Reached only when AppendPage is called with no load running; during a load the resort waits
    // for PageArrived.
    if (!fLoading && fResortWhenDone) {
        fResortWhenDone = false;
        RebuildOrder();
        RebuildView();
    }
}

int TGridRowsModel::rowCount(const QModelIndex& AParent) const { return AParent.isValid() ? 0 : int(fView.size()); }
int TGridRowsModel::columnCount(const QModelIndex& AParent) const { return AParent.isValid() ? 0 : int(fInfo.size()); }

// ASource indexes the loaded rows in fCols, not a row of the view.
QString TGridRowsModel::SourceText(int ASource, int AColumn) const {
    const auto& col = fCols[AColumn];
    if (col.Nulls[ASource]) return {};
    switch (fInfo[AColumn].Kind) {
    case TGridKind::gkText:
    case TGridKind::gkTime: return col.Texts[ASource];
    case TGridKind::gkDate:
    case TGridKind::gkDateTime: {
        // yyyy-mm-dd[ hh:nn:ss] shown as dd/mm/yyyy[ hh:nn:ss]
        const QString& t = col.Texts[ASource];
        if (t.size() < 10) return t;
        // A text shorter than 10 characters is returned unchanged; mid(10) keeps the time part
        // with its leading space.
        return t.mid(8, 2) + u'/' + t.mid(5, 2) + u'/' + t.left(4) + t.mid(10);
    }
    case TGridKind::gkBool: return col.Numbers[ASource] != 0 ? QStringLiteral("Sim") : QStringLiteral("Não");
    // Up to 15 significant digits.
    case TGridKind::gkFloat: return Brazil().toString(col.Numbers[ASource], 'g', 15);
    case TGridKind::gkCurrency: return Brazil().toString(col.Numbers[ASource], 'f', 2);
    // Integers, enumerations and references print as whole numbers.
    default: return QString::number(qlonglong(col.Numbers[ASource]));
    }
}

QVariant TGridRowsModel::data(const QModelIndex& AIndex, int ARole) const {
    // Rows are view rows and are mapped to source rows through fView.
    if (!AIndex.isValid() || AIndex.row() >= int(fView.size())) return {};
    int src = fView[std::size_t(AIndex.row())];
    switch (ARole) {
    case Qt::DisplayRole: return SourceText(src, AIndex.column());
    case Qt::TextAlignmentRole:
        // Texts, dates and booleans align left; numbers align right.
        return IsTextKind(fInfo[AIndex.column()].Kind) || fInfo[AIndex.column()].Kind == TGridKind::gkBool
                   ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::UserRole: return Value(AIndex.row(), AIndex.column());
    default: return {};
    }
}

QVariant TGridRowsModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    if (ARole != Qt::DisplayRole) return {};
    // The vertical header numbers the view's positions from 1, not the source rows.
    if (AOrientation == Qt::Vertical) return ASection + 1;
    return ASection >= 0 && ASection < int(fCaptions.size()) ? QVariant(fCaptions[std::size_t(ASection)]) : QVariant();
}

void TGridRowsModel::SetCaption(int AColumn, const QString& ACaption) {
    if (AColumn < 0) return;
    // A caption may name a column beyond the current list; the list grows and the gaps stay empty.
    if (std::size_t(AColumn) >= fCaptions.size()) fCaptions.resize(std::size_t(AColumn) + 1);
    fCaptions[std::size_t(AColumn)] = ACaption;
    emit headerDataChanged(Qt::Horizontal, AColumn, AColumn);
}

int TGridRowsModel::ColumnOf(const QString& AProperty) const {
    for (std::size_t c = 0; c < fInfo.size(); ++c)
        if (fInfo[c].Name.compare(AProperty, Qt::CaseInsensitive) == 0) return int(c);
    return -1;
}

long long TGridRowsModel::KeyAt(int ARow) const {
    if (ARow < 0 || ARow >= int(fView.size()) || fCols.empty()) return -1;
    // View row to source row to the first column's number, truncated to an integer.
    return (long long)(fCols[0].Numbers[std::size_t(fView[std::size_t(ARow)])]);
}

// A linear scan of the view, so each call costs the number of shown rows.
int TGridRowsModel::RowOfKey(long long AKey) const {
    if (fCols.empty()) return -1;
    const auto& keys = fCols[0].Numbers;
    for (std::size_t r = 0; r < fView.size(); ++r)
        if ((long long)(keys[std::size_t(fView[r])]) == AKey) return int(r);
    return -1;
}

std::vector<long long> TGridRowsModel::ShownKeys() const {
    std::vector<long long> out;
    out.reserve(fView.size());
    for (std::size_t r = 0; r < fView.size(); ++r) out.push_back(KeyAt(int(r)));
    return out;
}

QVariant TGridRowsModel::Value(int ARow, int AColumn) const {
    if (ARow < 0 || ARow >= int(fView.size()) || AColumn < 0 || AColumn >= int(fCols.size())) return {};
    int src = fView[std::size_t(ARow)];
    const auto& col = fCols[std::size_t(AColumn)];
    // A null cell gives an invalid QVariant, whatever the column kind.
    if (col.Nulls[std::size_t(src)]) return {};
    if (IsTextKind(fInfo[std::size_t(AColumn)].Kind)) return col.Texts[std::size_t(src)];
    return col.Numbers[std::size_t(src)];
}

QString TGridRowsModel::DisplayText(int ARow, int AColumn) const {
    if (ARow < 0 || ARow >= int(fView.size()) || AColumn < 0 || AColumn >= int(fCols.size())) return {};
    return SourceText(fView[std::size_t(ARow)], AColumn);
}

// ---- sort and search ----

void TGridRowsModel::EnsureFolded(int AColumn) {
    auto& folded = fFolded[std::size_t(AColumn)];
    // Extends from the rows already folded up to fLoaded, so each row is folded once. It folds the
    // shown text, so dates are searched as dd/mm/yyyy and booleans as their words.
    for (int r = int(folded.size()); r < fLoaded; ++r) folded.push_back(FoldText(SourceText(r, AColumn)));
}

void TGridRowsModel::EnsureSortKeys(int AColumn) {
    auto& keys = fSortKeys[std::size_t(AColumn)];
    // Keys are made from the raw texts with the collator BrazilCollator returns, only for rows
    // without one yet.
    if (int(keys.size()) >= fLoaded) return;
    QCollator collator = BrazilCollator();
    keys.reserve(std::size_t(fLoaded));
    const auto& texts = fCols[std::size_t(AColumn)].Texts;
    for (int r = int(keys.size()); r < fLoaded; ++r) keys.push_back(collator.sortKey(texts[std::size_t(r)]));
}

void TGridRowsModel::RebuildOrder() {
    fOrder.resize(std::size_t(fLoaded));
    // Starts from arrival order; with no valid sort column that order is the result, and the
    // stable sort keeps it among equal values.
    std::iota(fOrder.begin(), fOrder.end(), 0);
    if (fSortColumn < 0 || fSortColumn >= int(fCols.size())) return;
    const auto& col = fCols[std::size_t(fSortColumn)];
    const auto& nulls = col.Nulls;
    bool desc = fSortOrder == Qt::DescendingOrder;
    auto sortBy = [&](auto less) {
        std::stable_sort(fOrder.begin(), fOrder.end(), [&](int a, int b) {
            bool na = nulls[std::size_t(a)], nb = nulls[std::size_t(b)];
            // Ascending puts nulls first and descending puts them last; two nulls compare equal
            // and keep their order.
            if (na || nb) return desc ? (!na && nb) : (na && !nb);
            // Descending swaps the arguments instead of reversing the result, so equal values keep
            // arrival order both ways.
            return desc ? less(b, a) : less(a, b);
        });
    };
    TGridKind kind = fInfo[std::size_t(fSortColumn)].Kind;
    if (kind == TGridKind::gkText) {
        EnsureSortKeys(fSortColumn);
        const auto& keys = fSortKeys[std::size_t(fSortColumn)];
        sortBy([&](int a, int b) { return keys[std::size_t(a)].compare(keys[std::size_t(b)]) < 0; });
    } else if (IsTextKind(kind)) {
        // ISO dates and times order as plain text.
        sortBy([&](int a, int b) { return col.Texts[std::size_t(a)] < col.Texts[std::size_t(b)]; });
    } else {
        // Numbers, booleans, enumerations and references compare as doubles.
        sortBy([&](int a, int b) { return col.Numbers[std::size_t(a)] < col.Numbers[std::size_t(b)]; });
    }
}

bool TGridRowsModel::Matches(int ASource) const {
    if (fSearchColumn < 0 || fSearch.isEmpty()) return true;
    const auto& folded = fFolded[std::size_t(fSearchColumn)];
    const QString& value = folded[std::size_t(ASource)];
    // Text columns match a folded substring anywhere; other kinds match only when the whole folded
    // shown text equals the folded search.
    return fInfo[std::size_t(fSearchColumn)].Kind == TGridKind::gkText ? value.contains(fSearch) : value == fSearch;
}

void TGridRowsModel::RebuildView() {
    // A full reset, so views lose their current row and selection; the container's KeepPosition
    // puts them back by key.
    beginResetModel();
    fView.clear();
    if (fSearchColumn >= 0 && !fSearch.isEmpty()) {
        EnsureFolded(fSearchColumn);
        for (int r : fOrder)
            if (Matches(r)) fView.push_back(r);
    } else {
        fView = fOrder;
    }
    endResetModel();
}

void TGridRowsModel::sort(int AColumn, Qt::SortOrder AOrder) {
    if (AColumn < 0 || AColumn >= int(fInfo.size())) return;
    fSortColumn = AColumn;
    fSortOrder = AOrder;
    RebuildOrder();
    // While pages are still arriving, the rows appended later would stay unsorted, so the sort is
    // repeated when the load ends.
    fResortWhenDone = fLoading;
    RebuildView();
}

void TGridRowsModel::SetSearch(int AColumn, const QString& AText) {
    // An out-of-range column turns searching off.
    int column = AColumn >= 0 && AColumn < int(fInfo.size()) ? AColumn : -1;
    QString folded = FoldText(AText);
    // Nothing changes when the column and folded text are the same, e.g. typing that only changes
    // case, so no reset is made.
    if (column == fSearchColumn && folded == fSearch) return;
    fSearchColumn = column;
    fSearch = folded;
    if (column >= 0) EnsureFolded(column);
    RebuildView();
}

} // namespace kv
