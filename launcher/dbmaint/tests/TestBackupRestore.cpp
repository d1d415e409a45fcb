// Backups and restores with the real gbak on a 400,000-row database: every way a run can go
// wrong must leave the live database whole and never count as a backup.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "BigDatabase.hpp"
#include "KvTestSupport.hpp"
#include "dbmaint/BackupRestore.hpp"
#include "process/ProcessRunner.hpp"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::BigDatabase;
using test::ErrorOf;
// The size of the shared fixture; every harmed copy must still hold this many rows of DADOS.
constexpr int64_t kRows = test::kBigRows;

// Opens its own attachment per call and closes it, so a count never holds the database during a
// later backup or restore. A result of -1 means the count returned no row.
int64_t CountRows(const std::string& APath, const char* ATable = "DADOS") {
    db::TFbConnectParams p;
    p.Database = APath;
    auto conn = db::TFbConnection::Attach(p);
    int64_t n = -1;
    {
        db::TFbTransaction tra(*conn);
        auto rs = db::TFbStatement::Query(tra, std::string("select count(*) from ") + ATable);
        if (rs->Next()) n = rs->AsInt64(0);
    }
    conn->Close();
    return n;
}

// A copy of the fixture that a case may harm, with a second state the backups do not hold: a
// restore that went through shows as one state less.
std::string Victim(const std::string& AName) {
    fs::path p = test::TestRoot() / AName;
    // overwrite_existing lets a rerun start from a fresh copy of the fixture.
    fs::copy_file(BigDatabase(), p, fs::copy_options::overwrite_existing);
    db::TFbConnectParams params;
    params.Database = p.string();
    auto conn = db::TFbConnection::Attach(params);
    // The fixture has one G_ESTADO row, so the victim has two while any backup made from the
    // fixture has one.
    conn->ExecuteImmediate("insert into G_ESTADO values (2, 'Minas Gerais')");
    conn->Close();
    return p.string();
}

// The victim as it was: every row and its own state.
void ExpectIntact(const std::string& AVictim) {
    EXPECT_EQ(CountRows(AVictim), kRows);
    EXPECT_EQ(CountRows(AVictim, "G_ESTADO"), 2);
}

db::TFbConnectParams Params(const std::string& APath) {
    db::TFbConnectParams p;
    p.Database = APath;
    return p;
}

// A full backup made by gbak itself, to restore from.
std::string PlainBackup() {
    // Made once per process and reused by every restore case. A failing gbak throws out of the
    // static initialiser, so the next call tries again.
    static const std::string path = [] {
        std::string f = (test::TestRoot() / "plain.fbk").string();
        TProcessRunner r;
        r.Program = "gbak";
        r.Args = {"-b", BigDatabase(), f};
        if (!r.Run().Succeeded()) throw std::runtime_error("gbak -b failed");
        return f;
    }();
    return path;
}

// A stand-in for gbak that kills the real one after ADelay, as a crash or an operator would.
std::string KillingGbak(const char* ADelay) {
    fs::path p = test::TestRoot() / (std::string("killing-gbak-") + ADelay);
    // The script runs gbak in the background with the same arguments, waits ADelay seconds and
    // kills it with signal 9. It then exits with the status wait reports, so the caller sees
    // gbak's own failure.
    std::ofstream(p) << "#!/bin/sh\ngbak \"$@\" & pid=$!\nsleep " << ADelay << "\nkill -9 $pid\nwait $pid\n";
    // Owner-only read, write and execute, enough for the runner to start the script.
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
}

// True when no entry in the folder starts with APath plus a dot; beside a.fbk, a leftover
// a.fbk.tmp would make it false.
bool NoScratchBeside(const std::string& APath) {
    for (const auto& e : fs::directory_iterator(fs::path(APath).parent_path()))
        if (e.path().string().starts_with(APath + ".")) return false;
    return true;
}

// The fixture and its copies take half a gigabyte: they go when the cases are done.
struct TRemoveFiles {
    ~TRemoveFiles() {
        // The error_code overload keeps a missing file from throwing inside a destructor;
        // remove_all also clears the databackup folder.
        std::error_code ec;
        for (const char* f : {"big.fdb", "plain.fbk", "part.fbk", "restored.fdb", "victim-truncated.fdb",
                              "victim-held.fdb", "victim-held-process.fdb", "victim-cancel.fdb", "databackup"})
            fs::remove_all(test::TestRoot() / f, ec);
    }
};

TEST(GbakBackupRestore, FailuresLeaveTheDatabaseWhole) {
    // Declared first in the test, so the files go only after every case below has finished.
    TRemoveFiles cleanup;
    // Also builds the fixture on first use, and stops the test if the fixture lacks rows.
    ASSERT_EQ(CountRows(BigDatabase()), kRows);
    TBackupSettings settings;
    settings.Folder = test::TestRoot() / "databackup";

    {
        SCOPED_TRACE("success: verified backup that restores every row");
        fs::path file = NewBackupFileName(BigDatabase(), settings);
        std::vector<std::string> lines;
        // Every line gbak prints must arrive as detail text, and more than 20 lines are expected
        // from a full run.
        TOnProgressProc sink = [&](std::string_view t, int code, bool&) {
            EXPECT_EQ(code, kProgressDetail);
            lines.emplace_back(t);
        };
        BackupDataBase(sink, Params(BigDatabase()), file, settings);
        EXPECT_GT(fs::file_size(file), 1000000u);
        // Only owner read and write remain once the mode is masked with perms::all.
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_GT(lines.size(), 20u);
        EXPECT_TRUE(NoScratchBeside(file.string()));
        std::string copy = (test::TestRoot() / "restored.fdb").string();
        RestoreDataBase({}, file, Params(copy), settings);
        EXPECT_EQ(CountRows(copy), kRows);
        // The copy is restored from a backup of the fixture itself, so it has one state, not the
        // victim's two.
        EXPECT_EQ(CountRows(copy, "G_ESTADO"), 1);
    }
    {
        SCOPED_TRACE("missing database: gbak's error, no backup left");
        // The name is reserved before the run, and it must be gone after gbak fails.
        fs::path file = NewBackupFileName("/nowhere/missing.fdb", settings);
        std::string err =
            ErrorOf<std::exception>([&] { BackupDataBase({}, Params("/nowhere/missing.fdb"), file, settings); });
        EXPECT_NE(err.find("gbak terminou com status 1"), std::string::npos) << err;
        EXPECT_NE(err.find("/nowhere/missing.fdb"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(file));
    }
    {
        SCOPED_TRACE("backup killed half-way: nothing on stderr, still a failure");
        fs::path file = NewBackupFileName(BigDatabase(), settings);
        TBackupSettings killing = settings;
        killing.GbakProgram = KillingGbak("0.15");
        std::string err = ErrorOf<std::exception>([&] { BackupDataBase({}, Params(BigDatabase()), file, killing); });
        // A shell reports a process killed by signal 9 as 128 + 9 = 137.
        EXPECT_NE(err.find("status 137"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(file));
    }
    {
        SCOPED_TRACE("truncated backup: gbak reports it on stdout only; original intact");
        std::string victim = Victim("victim-truncated.fdb");
        fs::path part = test::TestRoot() / "part.fbk";
        fs::copy_file(PlainBackup(), part, fs::copy_options::overwrite_existing);
        // Keeps 70 percent of the file by multiplying before dividing: a 10,000,000-byte backup
        // becomes 7,000,000 bytes.
        fs::resize_file(part, fs::file_size(part) * 7 / 10);
        std::string err = ErrorOf<std::exception>([&] { RestoreDataBase({}, part, Params(victim), settings); });
        // The ERROR text gbak prints on stdout must reach the exception message.
        EXPECT_NE(err.find("ERROR"), std::string::npos) << err;
        ExpectIntact(victim);
        EXPECT_TRUE(NoScratchBeside(victim));
    }
    {
        SCOPED_TRACE("restore while another attachment holds the database: original intact");
        std::string victim = Victim("victim-held.fdb");
        // The holder is an attachment from this very process; the expected message counts it as
        // one connection.
        auto holder = db::TFbConnection::Attach(Params(victim));
        std::string err =
            ErrorOf<std::exception>([&] { RestoreDataBase({}, PlainBackup(), Params(victim), settings); });
        EXPECT_NE(err.find("está em uso (1 conexões)"), std::string::npos) << err;
        holder->Close();
        ExpectIntact(victim);
        EXPECT_TRUE(NoScratchBeside(victim));
    }
    {
        SCOPED_TRACE("restore while another process holds the database: original intact");
        std::string victim = Victim("victim-held-process.fdb");
        // It holds the database from its first answer until its input ends, which is when the
        // restore has answered and the flag file is gone (a fixed time lets a slow restore in).
        fs::path flag = test::TestRoot() / "victim-held-process.flag";
        std::ofstream(flag).put('1');
        TProcessRunner holder;
        holder.Program = "sh";
        // The subshell feeds isql-fb one query, then keeps its input open while the flag file
        // exists, for at most 1200 × 0.1 s = 120 s.
        holder.Args = {"-c", "(echo 'select count(*) from G_ESTADO;'; i=0; while [ -e '" + flag.string() +
                                 "' ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done) | isql-fb -q " + victim};
        std::atomic<bool> attached = false;
        // Any output line means isql-fb answered the query and so is attached.
        holder.OnStdOutLine = [&](std::string_view) { attached = true; };
        std::thread t([&] { holder.Run(); });
        // Waits up to 300 × 50 ms = 15 s for that first line.
        for (int i = 0; i < 300 && !attached; ++i) std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(attached) << "isql-fb did not attach";
        std::string err =
            ErrorOf<std::exception>([&] { RestoreDataBase({}, PlainBackup(), Params(victim), settings); });
        // Removing the flag ends the holder's input only after the restore has answered, so join
        // returns once isql-fb exits.
        fs::remove(flag);
        t.join();
        EXPECT_NE(err.find("lock"), std::string::npos) << err;
        ExpectIntact(victim);
        EXPECT_TRUE(NoScratchBeside(victim));
    }
    {
        SCOPED_TRACE("cancel during restore: EAbort, original intact");
        std::string victim = Victim("victim-cancel.fdb");
        int lines = 0;
        TOnProgressProc sink = [&](std::string_view t, int, bool& abort) {
            // Aborts at the first line mentioning restored records or on the 41st line, whichever
            // comes first.
            if (t.find("records restored") != std::string_view::npos || ++lines > 40) abort = true;
        };
        // Cancellation must surface as EAbort, not as a gbak failure.
        EXPECT_THROW(RestoreDataBase(sink, PlainBackup(), Params(victim), settings), EAbort);
        ExpectIntact(victim);
        EXPECT_TRUE(NoScratchBeside(victim));
    }
}

TEST(GbakBackupRestore, BackupNamesNeverCollide) {
    TBackupSettings settings;
    settings.Folder = test::TestRoot() / "names";
    // Two backups within one second, and two tenants' databases of the same file name.
    fs::path a = NewBackupFileName("/srv/kv/CustomersDB/1/Kv.FDB", settings);
    // The same path twice within one second must still give two names.
    fs::path b = NewBackupFileName("/srv/kv/CustomersDB/1/Kv.FDB", settings);
    fs::path c = NewBackupFileName("/srv/kv/CustomersDB/2/Kv.FDB", settings);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_TRUE(a.filename().string().starts_with("Kv.FDB_"));
    // The test expects the first 16 characters to agree for one database path and to differ for
    // another path with the same file name.
    EXPECT_EQ(b.filename().string().substr(0, 16), a.filename().string().substr(0, 16));
    EXPECT_NE(c.filename().string().substr(0, 16), a.filename().string().substr(0, 16));
    // A reserved name is no backup yet: nothing bears it.
    EXPECT_FALSE(fs::exists(a));

    // With two generations kept, tenant 1's files a, b and d are pruned down to the two newest. c
    // belongs to another database and is left alone.
    settings.KeepGenerations = 2;
    fs::path d = NewBackupFileName("/srv/kv/CustomersDB/1/Kv.FDB", settings);
    for (const auto& f : {a, b, c, d}) std::ofstream(f) << "backup";
    // a is set 3 s and b 2 s before d, so a is the oldest of the three and the one removed.
    fs::last_write_time(a, fs::last_write_time(d) - 3s);
    fs::last_write_time(b, fs::last_write_time(d) - 2s);
    PruneBackups("/srv/kv/CustomersDB/1/Kv.FDB", settings);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b) && fs::exists(d) && fs::exists(c));

    // Directories cannot be created under /proc, so reserving a name must fail with this message.
    settings.Folder = "/proc/kv-no-folder";
    EXPECT_EQ(ErrorOf<std::exception>([&] { NewBackupFileName("x.fdb", settings); }),
              "Impossível criar diretório de backup. O sistema não pôde continuar");
}

} // namespace
} // namespace kv
