// An OFX statement of 100,000 transactions: TOFXReader against libofx parsing
// the same file, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <libofx/libofx.h>

#include "KvTestSupport.hpp"
#include "import/OFReader.hpp"

namespace {

// Path of the generated statement, set in main before any benchmark runs and read by both parsers.
std::string gFile;
// KV_BENCH_OFX_TRANSACTIONS overrides the count (to see how each side scales).
long kTransactions = 100000;
// Best single-pass times; the huge start value is beaten by any real measurement, so main can tell
// whether each benchmark ran.
double gKvSeconds = 1e300, gOfxSeconds = 1e300;

// SGML OFX 1.02, as banks deliver it: leaves without end tags.
void Generate(const std::string& path) {
    std::string s =
        "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nSECURITY:NONE\r\nENCODING:USASCII\r\nCHARSET:1252\r\n"
        "COMPRESSION:NONE\r\nOLDFILEUID:NONE\r\nNEWFILEUID:NONE\r\n\r\n"
        "<OFX>\r\n<SIGNONMSGSRSV1>\r\n<SONRS>\r\n<STATUS>\r\n<CODE>0\r\n<SEVERITY>INFO\r\n</STATUS>\r\n"
        "<DTSERVER>20201231120000[-3:BRT]\r\n<LANGUAGE>POR\r\n</SONRS>\r\n</SIGNONMSGSRSV1>\r\n"
        "<BANKMSGSRSV1>\r\n<STMTTRNRS>\r\n<TRNUID>1001\r\n<STATUS>\r\n<CODE>0\r\n<SEVERITY>INFO\r\n</STATUS>\r\n"
        "<STMTRS>\r\n<CURDEF>BRL\r\n<BANKACCTFROM>\r\n<BANKID>0341\r\n<ACCTID>12345-6\r\n<ACCTTYPE>CHECKING\r\n"
        "</BANKACCTFROM>\r\n<BANKTRANLIST>\r\n<DTSTART>20200101100000[-3:BRT]\r\n<DTEND>20201231100000[-3:BRT]\r\n";
    char buf[512];
    for (long i = 0; i < kTransactions; ++i) {
        // Per record i the fields cycle: i = 1 gives DEBIT, posted 2020-02-02, amount -1.01, FITID
        // 00000001, memo PAGTO BOLETO 1; i = 0 gives CREDIT, 2020-01-01, 0.00 with no sign, memo
        // DEPOSITO EM CONTA 0.
        int n = std::snprintf(buf, sizeof buf,
                              "<STMTTRN>\r\n<TRNTYPE>%s\r\n<DTPOSTED>2020%02ld%02ld100000[-3:BRT]\r\n<TRNAMT>%s%ld.%02ld\r\n"
                              "<FITID>%08ld\r\n<CHECKNUM>%06ld\r\n<MEMO>%s %ld\r\n</STMTTRN>\r\n",
                              i % 3 ? "DEBIT" : "CREDIT", i % 12 + 1, i % 28 + 1, i % 3 ? "-" : "", i % 5000,
                              i % 100, i, i % 1000000, i % 3 ? "PAGTO BOLETO" : "DEPOSITO EM CONTA", i);
        s.append(buf, size_t(n));
    }
    s += "</BANKTRANLIST>\r\n<LEDGERBAL>\r\n<BALAMT>849.75\r\n<DTASOF>20201231\r\n</LEDGERBAL>\r\n</STMTRS>\r\n"
         "</STMTTRNRS>\r\n</BANKMSGSRSV1>\r\n</OFX>\r\n";
    // Binary mode keeps the CR LF pairs as written, and the temporary stream closes at the end of
    // this statement, so the file is complete before parsing starts.
    std::ofstream(path, std::ios::binary) << s;
}

template <class F>
double Seconds(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_KvOFXReader(benchmark::State& state) {
    for (auto _ : state) {
        size_t items = 0;
        // Keeping the minimum of the five passes reports the fastest one, which is what main
        // compares.
        gKvSeconds = std::min(gKvSeconds, Seconds([&] {
            auto r = kv::TCustomOFReader::CreateFromFile(gFile);
            r->Execute();
            items = r->Items().size();
        }));
        // A parse that yields a different count would make the timing meaningless, so the run is
        // marked as failed.
        if (items != size_t(kTransactions)) state.SkipWithError("wrong number of transactions");
    }
    state.SetItemsProcessed(state.iterations() * kTransactions);
}

// Called by libofx once per transaction; the second argument is the counter registered together
// with the callback.
int CountTransaction(const struct OfxTransactionData, void* count) {
    ++*static_cast<long*>(count);
    return 0;
}

void BM_LibOFX(benchmark::State& state) {
    // Zeroing libofx's message switches keeps its diagnostic printing out of the timed pass.
    ofx_PARSER_msg = ofx_DEBUG_msg = ofx_DEBUG1_msg = ofx_DEBUG2_msg = ofx_DEBUG3_msg = ofx_DEBUG4_msg =
        ofx_DEBUG5_msg = ofx_STATUS_msg = ofx_INFO_msg = ofx_WARNING_msg = ofx_ERROR_msg = 0;
    for (auto _ : state) {
        long count = 0;
        gOfxSeconds = std::min(gOfxSeconds, Seconds([&] {
            // A fresh context per pass, freed inside the timed part, so setup and teardown count
            // as they would in a real import.
            LibofxContextPtr ctx = libofx_get_new_context();
            ofx_set_transaction_cb(ctx, CountTransaction, &count);
            libofx_proc_file(ctx, gFile.c_str(), OFX);
            libofx_free_context(ctx);
        }));
        if (count != kTransactions) state.SkipWithError("libofx read another number of transactions");
    }
    state.SetItemsProcessed(state.iterations() * kTransactions);
}

} // namespace

BENCHMARK(BM_KvOFXReader)->Unit(benchmark::kMillisecond)->Iterations(5);
// libofx grows worse than linearly with the transaction count: one pass is enough.
BENCHMARK(BM_LibOFX)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    // A count of zero, a negative one, or text that atol reads as zero becomes 1.
    if (const char* n = std::getenv("KV_BENCH_OFX_TRANSACTIONS")) kTransactions = std::max(1L, std::atol(n));
    kv::test::TTempDir dir("kv_bench_import");
    gFile = (dir.Path() / "statement.ofx").string();
    // The file is written before the benchmarks start, so its generation is never timed.
    Generate(gFile);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Printed only when both benchmarks ran; the ratio is libofx's time over TOFXReader's, e.g.
    // 900 ms against 300 ms gives 3.00x.
    if (gKvSeconds < 1e300 && gOfxSeconds < 1e300)
        std::printf("\nOFX %ld transactions (%.1f MB): TOFXReader %.0f ms, libofx %.0f ms, ratio %.2fx (goal >= 1x)\n",
                    kTransactions, std::filesystem::file_size(gFile) / 1048576.0, gKvSeconds * 1000,
                    gOfxSeconds * 1000, gOfxSeconds / gKvSeconds);
    return 0;
}
