// Writes and reads 10,000 orders, each with a nested address and a list of 3
// items, in the XML and JSON forms of data objects, against hand-written
// pugixml / Boost.JSON loops that produce and read the very same document.
// Prints the ratio of each pair after the run. Goals: XML writing and reading at
// most 1.3x the pugixml loops, JSON at most 2x the Boost.JSON ones.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>

#include <boost/json.hpp>
#include <pugixml.hpp>

#include "../BenchReport.hpp"
#include "dataobjects/ClassesIstrel.hpp"
#include "dataobjects/Serializer.hpp"
#include "dataobjects/SerializerJson.hpp"
#include "dataobjects/SerializerValues.hpp"
#include "services/KvDateUtils.hpp"
#include "services/KvNumberFormat.hpp"

namespace kv {

// The nested object written under ENTREGA; its ID is an attribute and its other fields are child
// elements, as HandWriteXml writes them.
class TBenchAddress : public TBaseDataObject {
    KV_CLASS_DECL(TBenchAddress, TBaseDataObject)
public:
    TBenchAddress() = default;
    std::string Rua;
    int32_t Numero{};
};

// One line of an order; Preco is a Currency whose raw value counts ten-thousandths, as CurrText
// shows.
class TBenchItem : public TBaseDataObject {
    KV_CLASS_DECL(TBenchItem, TBaseDataObject)
public:
    TBenchItem() = default;
    std::string Descricao;
    double Quantidade{};
    Currency Preco{};
};

// The constructor always creates Itens, while Entrega starts null; MakeOrders and both hand
// readers fill it, and the hand writers read it without a check, so every order given to them
// needs one.
class TBenchOrder : public TBaseDataObject {
    KV_CLASS_DECL(TBenchOrder, TBaseDataObject)
public:
    TBenchOrder() : Itens(std::make_unique<TList<TBenchItem>>()) {}
    int32_t Status{};
    std::string Cliente;
    TDateTime Data{};
    bool Pago{};
    std::unique_ptr<TBenchAddress> Entrega;
    std::unique_ptr<TList<TBenchItem>> Itens;
};

// The root has no annotation of its own, and HandWriteXml writes its Codigo as a Codigo element
// after all the orders.
class TBenchOrders : public TBaseDataObject {
    KV_CLASS_DECL(TBenchOrders, TBaseDataObject)
public:
    TBenchOrders() : Pedidos(std::make_unique<TList<TBenchOrder>>()) {}
    std::unique_ptr<TList<TBenchOrder>> Pedidos;
};

// ID and STATUS carry PsAttribute and become XML attributes; the rest become child elements named
// by their annotation. The 3 and 2 given for QTD and PRECO agree with the decimals HandWriteXml
// writes, which main checks byte for byte.
KV_CLASS(TBenchAddress, "BenchClasses", (Annotation("ENDERECO")),
    CodigoProp(Annotation("ID", false, PsAttribute)),
    Prop("Rua", &TBenchAddress::Rua, Annotation("RUA")),
    Prop("Numero", &TBenchAddress::Numero, Annotation("NUMERO")))

KV_CLASS(TBenchItem, "BenchClasses", (Annotation("ITEM")),
    CodigoProp(Annotation("ID", false, PsAttribute)),
    Prop("Descricao", &TBenchItem::Descricao, Annotation("DESCRICAO")),
    Prop("Quantidade", &TBenchItem::Quantidade, Annotation("QTD", 3)),
    Prop("Preco", &TBenchItem::Preco, Annotation("PRECO", 2)))

KV_CLASS(TBenchOrder, "BenchClasses", (Annotation("PEDIDO")),
    CodigoProp(Annotation("ID", false, PsAttribute)),
    Prop("Status", &TBenchOrder::Status, Annotation("STATUS", false, PsAttribute)),
    Prop("Cliente", &TBenchOrder::Cliente, Annotation("CLIENTE")),
    Prop("Data", &TBenchOrder::Data, Annotation("DATA")),
    Prop("Pago", &TBenchOrder::Pago, Annotation("PAGO")),
    Prop("Entrega", &TBenchOrder::Entrega, Annotation("ENTREGA")),
    Prop("Itens", &TBenchOrder::Itens))

KV_CLASS(TBenchOrders, "BenchClasses", (), Prop("Pedidos", &TBenchOrders::Pedidos))

} // namespace kv

using namespace kv;
namespace json = boost::json;

namespace {

// 10,000 orders, each with one address and three items, make 50,001 objects once the root is
// counted.
constexpr int kOrders = 10000;

std::unique_ptr<TBenchOrders> MakeOrders() {
    auto all = std::make_unique<TBenchOrders>();
    all->SetCodigo(1);
    // A date counts days and the time of day is the fraction, so base is 08:00:01 on the first
    // day.
    const double base = EncodeDate(2013, 1, 31) + EncodeTime(8, 0, 1, 0);
    for (int i = 0; i < kOrders; ++i) {
        auto o = std::make_unique<TBenchOrder>();
        o->SetCodigo(i + 1);
        o->Status = 1 + i % 5;
        // Cliente holds a non-ASCII character, and Rua and Descricao hold & and <, so the writers
        // must encode UTF-8 and escape in the same way.
        o->Cliente = "Cliente número " + std::to_string(i);
        // (i%600)/1440 adds i%600 minutes and i/10 adds whole days: order 25 lands two days and 25
        // minutes after base.
        o->Data = base + (i % 600) / 1440.0 + i / 10;
        o->Pago = true;
        o->SetParent(all.get());
        o->Entrega = std::make_unique<TBenchAddress>();
        // Codes fall in separate ranges, with orders at 1..10,000, addresses from 100,000 and
        // items at 200,000+3i+k, so no two objects share one.
        o->Entrega->SetCodigo(100000 + i);
        o->Entrega->Rua = "Rua das Flores & Cia";
        o->Entrega->Numero = 10 + i;
        o->Entrega->SetParent(o.get());
        for (int k = 0; k < 3; ++k) {
            auto item = std::make_unique<TBenchItem>();
            item->SetCodigo(200000 + i * 3 + k);
            item->Descricao = "Produto <" + std::to_string(k) + ">";
            item->Quantidade = 1.5 + k;
            // Raw 123,400 is 12.34 in ten-thousandths, so the three items cost 12.34, 12.35 and
            // 12.36.
            item->Preco = Currency::FromRaw(123400 + k * 100);
            item->SetParent(o.get());
            o->Itens->Add(std::move(item));
        }
        all->Pedidos->Add(std::move(o));
    }
    return all;
}

const TBenchOrders& Orders() {
    // Built once on the first call, which main makes before the benchmarks, so building is never
    // timed.
    static const auto orders = MakeOrders();
    return *orders;
}

// ---- Hand-written XML

std::string DateTimeText(double v) {
    TDateParts d = DecodeDate(v);
    TTimeParts t = DecodeTime(v);
    char buf[32];
    // Writes whole seconds, with no fraction and no zone.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", d.Year, d.Month, d.Day, t.Hour, t.Min, t.Sec);
    return buf;
}

double ReadDateTime(const char* s) {
    int y, mo, d, h, mi, se;
    // Text that does not give all six numbers reads as 0.
    if (std::sscanf(s, "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &se) != 6) return 0;
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, se, 0);
}

std::string Fixed(double v, int decimals) {
    char buf[64];
    // Fixed notation with the given decimals and no terminator: 1.5 with 3 decimals becomes 1.500.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

std::string Money2(Currency c) {
    // Rounds the ten-thousandths to cents, half away from zero: raw 123,450 gives (123,450+50)/100
    // = 1,235 cents, written 12.35.
    int64_t cents = (c.Raw + (c.Raw >= 0 ? 50 : -50)) / 100;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRId64 ".%02" PRId64, cents / 100, cents % 100);
    return buf;
}

void Text(pugi::xml_node n, const char* name, const std::string& v) { n.append_child(name).text().set(v.c_str()); }

// Collects pugixml's output in one string instead of a stream.
struct TStringWriter : pugi::xml_writer {
    std::string Text;
    void write(const void* data, size_t size) override { Text.append(static_cast<const char*>(data), size); }
};

// Must build the serializer's document byte for byte, as main checks: each order's attributes,
// then CLIENTE, DATA, PAGO, ENTREGA and its items as TBenchItem elements, with the root's Codigo
// last.
std::string HandWriteXml(const TBenchOrders& all) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("utf-8");
    pugi::xml_node root = doc.append_child("TBenchOrders");
    for (const auto& o : *all.Pedidos) {
        pugi::xml_node n = root.append_child("TBenchOrder");
        n.append_attribute("ID").set_value(o->GetCodigo());
        n.append_attribute("STATUS").set_value(o->Status);
        Text(n, "CLIENTE", o->Cliente);
        Text(n, "DATA", DateTimeText(o->Data));
        Text(n, "PAGO", o->Pago ? "1" : "0");
        pugi::xml_node e = n.append_child("ENTREGA");
        e.append_attribute("ID").set_value(o->Entrega->GetCodigo());
        Text(e, "RUA", o->Entrega->Rua);
        Text(e, "NUMERO", std::to_string(o->Entrega->Numero));
        for (const auto& item : *o->Itens) {
            pugi::xml_node it = n.append_child("TBenchItem");
            it.append_attribute("ID").set_value(item->GetCodigo());
            Text(it, "DESCRICAO", item->Descricao);
            Text(it, "QTD", Fixed(item->Quantidade, 3));
            Text(it, "PRECO", Money2(item->Preco));
        }
    }
    root.append_child("Codigo").text().set(all.GetCodigo());
    TStringWriter w;
    // format_raw writes no indentation or line breaks; the declaration appended above comes first.
    doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
    return std::move(w.Text);
}

std::unique_ptr<TBenchOrders> HandReadXml(const std::string& xml) {
    pugi::xml_document doc;
    // A document that fails to parse ends the process.
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8)) std::abort();
    auto all = std::make_unique<TBenchOrders>();
    pugi::xml_node root = doc.document_element();
    // Each child is found by name, so the order of the elements within an order does not matter
    // when reading.
    all->SetCodigo(root.child("Codigo").text().as_int());
    for (pugi::xml_node n = root.child("TBenchOrder"); n; n = n.next_sibling("TBenchOrder")) {
        auto o = std::make_unique<TBenchOrder>();
        o->SetCodigo(n.attribute("ID").as_int());
        o->Status = n.attribute("STATUS").as_int();
        o->Cliente = n.child_value("CLIENTE");
        o->Data = ReadDateTime(n.child_value("DATA"));
        o->Pago = n.child("PAGO").text().as_int() != 0;
        o->SetParent(all.get());
        pugi::xml_node e = n.child("ENTREGA");
        o->Entrega = std::make_unique<TBenchAddress>();
        o->Entrega->SetCodigo(e.attribute("ID").as_int());
        o->Entrega->Rua = e.child_value("RUA");
        o->Entrega->Numero = e.child("NUMERO").text().as_int();
        o->Entrega->SetParent(o.get());
        for (pugi::xml_node it = n.child("TBenchItem"); it; it = it.next_sibling("TBenchItem")) {
            auto item = std::make_unique<TBenchItem>();
            item->SetCodigo(it.attribute("ID").as_int());
            item->Descricao = it.child_value("DESCRICAO");
            item->Quantidade = it.child("QTD").text().as_double();
            // PRECO holds two decimals, so the double read from it goes back to Currency through
            // FromDouble.
            item->Preco = Currency::FromDouble(it.child("PRECO").text().as_double());
            item->SetParent(o.get());
            o->Itens->Add(std::move(item));
        }
        all->Pedidos->Add(std::move(o));
    }
    return all;
}

// ---- Hand-written JSON

json::object& Begin(json::value& out, const char* type, int& id, json::object*& fields) {
    // Turns out into an object with type, id and fields and points fields at the inner object. id
    // is raised before use, so the root gets 1, the first order 2, its address 3, its items 4 to 6
    // and the next order 7.
    json::object& jo = out.emplace_object();
    jo.emplace("type", type);
    jo.emplace("id", ++id);
    // The inner object takes the outer one's storage, so it lives in the same monotonic resource.
    fields = &jo.emplace("fields", json::object(jo.storage())).first->value().get_object();
    return jo;
}

void ParentRef(json::object& fields, const char* type, int id) {
    // A parent is written as a reference to an id already given, not as a nested copy.
    json::object& ref = fields["FParent"].emplace_object();
    ref.emplace("type", type);
    ref.emplace("ref", id);
}

// Money travels as the exact decimal of its ten-thousandths.
std::string CurrText(Currency c) {
    // The magnitude is taken in unsigned arithmetic, so the most negative raw value cannot
    // overflow; raw 123,400 gives 12.3400.
    uint64_t mag = c.Raw < 0 ? uint64_t(0) - uint64_t(c.Raw) : uint64_t(c.Raw);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%llu.%04llu", c.Raw < 0 ? "-" : "", (unsigned long long)(mag / 10000),
                  (unsigned long long)(mag % 10000));
    return buf;
}

std::string HandWriteJson(const TBenchOrders& all) {
    // Every JSON value below takes its memory from this resource, which is released all at once
    // when the function returns, after serialize has produced the text.
    json::monotonic_resource mr;
    json::value root(&mr);
    int id = 0;
    json::object* fields;
    Begin(root, "BenchClasses.TBenchOrders", id, fields);
    // The root's id is kept because id keeps rising; every order refers to it as its parent.
    int rootId = id;
    json::array& orders = (*fields)["Pedidos"].emplace_array();
    orders.reserve(all.Pedidos->Count());
    for (const auto& o : *all.Pedidos) {
        json::object* of;
        // A null slot is appended first, and Begin then turns it into an object in place.
        Begin(orders.emplace_back(nullptr), "BenchClasses.TBenchOrder", id, of);
        // Captured right after Begin, before the address and items raise id, so it is this order's
        // own id.
        int orderId = id;
        (*of)["Codigo"] = o->GetCodigo();
        (*of)["Status"] = o->Status;
        (*of)["Cliente"] = o->Cliente;
        (*of)["Data"] = double(o->Data);
        (*of)["Pago"] = o->Pago;
        // Keys are inserted in the serializer's order, Codigo through Pago, then Entrega, Itens
        // and FParent last, since serialize keeps insertion order and main compares the text.
        json::object* ef;
        Begin((*of)["Entrega"], "BenchClasses.TBenchAddress", id, ef);
        (*ef)["Codigo"] = o->Entrega->GetCodigo();
        (*ef)["Rua"] = o->Entrega->Rua;
        (*ef)["Numero"] = o->Entrega->Numero;
        // The address and every item point back to their order, and the order points to the root.
        ParentRef(*ef, "BenchClasses.TBenchOrder", orderId);
        json::array& items = (*of)["Itens"].emplace_array();
        for (const auto& item : *o->Itens) {
            json::object* itf;
            Begin(items.emplace_back(nullptr), "BenchClasses.TBenchItem", id, itf);
            (*itf)["Codigo"] = item->GetCodigo();
            (*itf)["Descricao"] = item->Descricao;
            (*itf)["Quantidade"] = item->Quantidade;
            (*itf)["Preco"] = CurrText(item->Preco);
            ParentRef(*itf, "BenchClasses.TBenchOrder", orderId);
        }
        ParentRef(*of, "BenchClasses.TBenchOrders", rootId);
    }
    (*fields)["Codigo"] = all.GetCodigo();
    (*fields)["FParent"] = nullptr;
    return json::serialize(root);
}

// Throws when the value is not an object holding a fields object, since at and as_object throw on
// a wrong shape.
const json::object& Fields(const json::value& v) { return v.as_object().at("fields").as_object(); }

std::unique_ptr<TBenchOrders> HandReadJson(const std::string& text) {
    json::monotonic_resource mr;
    // The parsed tree lives in the resource and is dropped when the function returns, after the
    // objects have copied their strings out.
    json::value root = json::parse(text, &mr);
    auto all = std::make_unique<TBenchOrders>();
    const json::object& rf = Fields(root);
    all->SetCodigo(int32_t(rf.at("Codigo").as_int64()));
    for (const json::value& ov : rf.at("Pedidos").as_array()) {
        const json::object& of = Fields(ov);
        auto o = std::make_unique<TBenchOrder>();
        o->SetCodigo(int32_t(of.at("Codigo").as_int64()));
        o->Status = int32_t(of.at("Status").as_int64());
        o->Cliente = std::string(of.at("Cliente").as_string());
        // to_number accepts whichever numeric kind the parser produced for Data.
        o->Data = of.at("Data").to_number<double>();
        o->Pago = of.at("Pago").as_bool();
        o->SetParent(all.get());
        const json::object& ef = Fields(of.at("Entrega"));
        o->Entrega = std::make_unique<TBenchAddress>();
        o->Entrega->SetCodigo(int32_t(ef.at("Codigo").as_int64()));
        o->Entrega->Rua = std::string(ef.at("Rua").as_string());
        o->Entrega->Numero = int32_t(ef.at("Numero").as_int64());
        o->Entrega->SetParent(o.get());
        for (const json::value& iv : of.at("Itens").as_array()) {
            const json::object& itf = Fields(iv);
            auto item = std::make_unique<TBenchItem>();
            item->SetCodigo(int32_t(itf.at("Codigo").as_int64()));
            item->Descricao = std::string(itf.at("Descricao").as_string());
            item->Quantidade = itf.at("Quantidade").to_number<double>();
            // Reads back the exact ten-thousandths that CurrText wrote, using the serializer's
            // default format settings; the result is dereferenced, so the text must parse.
            item->Preco = *TryStrToCurr(std::string(itf.at("Preco").as_string()), TSerializerContext::Default().FormatSettings);
            item->SetParent(o.get());
            o->Itens->Add(std::move(item));
        }
        all->Pedidos->Add(std::move(o));
    }
    return all;
}

// ---- Benchmarks

void CheckSame(const std::string& ours, const std::string& hand, const char* what) {
    // Finds the first differing byte and shows up to 160 bytes of each text, starting 80 before
    // it; a difference at byte 50 shows both texts from byte 0.
    if (ours != hand) {
        size_t i = 0;
        while (i < ours.size() && i < hand.size() && ours[i] == hand[i]) ++i;
        std::cerr << what << ": the hand-written document differs from the serializer's at " << i << ":\n  "
                  << ours.substr(i > 80 ? i - 80 : 0, 160) << "\n  " << hand.substr(i > 80 ? i - 80 : 0, 160) << "\n";
        // Aborts so the benchmarks never run against documents that differ.
        std::abort();
    }
}

void BM_XmlWrite_Serializer(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(Orders().Serialize(false, smXML));
}
void BM_XmlWrite_HandWritten(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(HandWriteXml(Orders()));
}
void BM_XmlRead_Serializer(benchmark::State& st) {
    // The document is written once outside the loop, so only reading is timed; the object built in
    // each iteration is also destroyed in it, so its teardown is timed too.
    const std::string xml = Orders().Serialize(false, smXML);
    for (auto _ : st) {
        TBenchOrders all;
        all.LoadFromXML(xml);
        benchmark::DoNotOptimize(all.Pedidos->Count());
    }
}
void BM_XmlRead_HandWritten(benchmark::State& st) {
    const std::string xml = Orders().Serialize(false, smXML);
    for (auto _ : st) benchmark::DoNotOptimize(HandReadXml(xml));
}
void BM_JsonWrite_Serializer(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(Orders().Serialize(false, smJSON));
}
void BM_JsonWrite_HandWritten(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(HandWriteJson(Orders()));
}
void BM_JsonRead_Serializer(benchmark::State& st) {
    const std::string text = Orders().Serialize(false, smJSON);
    for (auto _ : st) benchmark::DoNotOptimize(DataObjectFromJSON<TBenchOrders>(text));
}
void BM_JsonRead_HandWritten(benchmark::State& st) {
    const std::string text = Orders().Serialize(false, smJSON);
    for (auto _ : st) benchmark::DoNotOptimize(HandReadJson(text));
}

BENCHMARK(BM_XmlWrite_Serializer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlWrite_HandWritten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlRead_Serializer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlRead_HandWritten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonWrite_Serializer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonWrite_HandWritten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonRead_Serializer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonRead_HandWritten)->Unit(benchmark::kMillisecond);

// Keeps the CPU time per iteration of every run for the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    // CPU time per iteration of each run, keyed by benchmark name and given in the run's unit,
    // milliseconds here.
    std::map<std::string, double> Times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.iterations > 0) Times[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    // The hand-written loops must produce and read the very same documents.
    const TBenchOrders& all = Orders();
    CheckSame(all.Serialize(false, smXML), HandWriteXml(all), "XML");
    CheckSame(all.Serialize(false, smJSON), HandWriteJson(all), "JSON");
    // The hand-read objects are written again by the serializer and must equal the original XML,
    // which checks the hand reader.
    CheckSame(HandReadXml(all.Serialize(false, smXML))->Serialize(false, smXML), all.Serialize(false, smXML), "XML read");
    // Boost.JSON's own reading may put a double one unit in the last place off
    // (the serializer reads them exactly), so the hand-written reading is
    // compared through the XML form, whose texts round far above that.
    const std::string text = all.Serialize(false, smJSON);
    // The serializer's own JSON must come through a read and a rewrite unchanged.
    CheckSame(DataObjectFromJSON<TBenchOrders>(text)->Serialize(false, smJSON), text, "JSON read");
    CheckSame(HandReadJson(text)->Serialize(false, smXML), all.Serialize(false, smXML), "JSON read (hand-written)");

    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    struct TPair {
        const char* Name;
        const char* Measure;
        const char* Baseline;
        double Goal;
    };
    // Name is joined with BM_ and either _Serializer or _HandWritten to find both runs; Goal is
    // the largest ratio aimed for.
    const TPair pairs[] = {{"XmlWrite", "XML write, 10k objects", "pugixml loop", 1.3},
                           {"XmlRead", "XML read, 10k objects", "pugixml loop", 1.3},
                           {"JsonWrite", "JSON write, 10k objects", "Boost.JSON loop", 2.0},
                           {"JsonRead", "JSON read, 10k objects", "Boost.JSON loop", 2.0}};
    std::printf("\nSerializer / hand-written\n");
    for (const TPair& p : pairs) {
        auto ours = reporter.Times.find(std::string("BM_") + p.Name + "_Serializer");
        auto hand = reporter.Times.find(std::string("BM_") + p.Name + "_HandWritten");
        // Pairs a filter left out are skipped.
        if (ours == reporter.Times.end() || hand == reporter.Times.end()) continue;
        // The times are in milliseconds, the unit every benchmark here sets.
        std::printf("  %-9s %8.2f ms / %8.2f ms = %.2f (goal %.2f)\n", p.Name, ours->second, hand->second,
                    ours->second / hand->second, p.Goal);
        kvbench::RatioRow(p.Measure, ours->second, p.Baseline, hand->second, "ms", p.Goal);
    }
    benchmark::Shutdown();
    return 0;
}
