/*
 * Exercises the TLogger cycle: set a file name, Open, append lines, then Close. Appended lines are
 * held until their count exceeds AutoSaveLines or Close is called. Open truncates or appends
 * depending on DeletePreviousLogFile. The tests also pin the error texts for appending before Open
 * and for folders that cannot be created. They also check how GetLogFileNameForInstance builds a
 * log path from a loaded module's name.
 */
#include <gtest/gtest.h>

#include "KvTestSupport.hpp"

#include <dlfcn.h>
#include <filesystem>
#include <regex>

#include "TempDir.hpp"
#include "base/KvException.hpp"
#include "services/AppLogger.hpp"

using kv::test::ErrorOf;

using namespace kv;

class Logger : public TempDirTest {
protected:
    // Reads the running executable's folder through /proc/self/exe, so it works only where /proc
    // exists.
    std::string ExeFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }
};

TEST_F(Logger, DefaultsAfterCreate) {
    TLogger log;
    EXPECT_EQ(log.FileName(), "core_services_tests");
    EXPECT_TRUE(log.IsClosed());
    EXPECT_TRUE(log.DeletePreviousLogFile());
    EXPECT_FALSE(log.AddTimeInformation());
    EXPECT_EQ(log.AutoSaveLines(), 5000);
}

TEST_F(Logger, WritesNameValueLinesAndReopens) {
    TLogger log;
    log.SetFileName(Path("app.log"));
    log.Open();
    log.AppendToLog("start");
    log.AppendToLog("ok", true);
    // Each value is written as name=value. A boolean becomes True and a float uses a comma as
    // decimal separator, so 1.5 is written as 1,5.
    log.AppendToLog("count", 42);
    log.AppendToLog("name", "Ana");
    log.AppendToLog("rate", 1.5);
    log.Close();
    log.Close(); // closing twice is harmless
    EXPECT_EQ(Read("app.log"), "start\nok=True\ncount=42\nname=Ana\nrate=1,5\n");

    // With deletion off, Open appends after the lines already in the file.
    log.SetDeletePreviousLogFile(false);
    log.Open();
    log.AppendToLog("more");
    log.Close();
    EXPECT_EQ(Read("app.log"), "start\nok=True\ncount=42\nname=Ana\nrate=1,5\nmore\n");

    log.SetDeletePreviousLogFile(true);
    log.Open();
    log.Close();
    // With deletion back on, Open empties the file even when nothing is appended.
    EXPECT_EQ(Read("app.log"), "");
}

TEST_F(Logger, FlushesAfterAutoSaveLinesAreExceeded) {
    TLogger log;
    log.SetFileName(Path("f.log"));
    log.SetAutoSaveLines(2);
    log.Open();
    log.AppendToLog("1");
    log.AppendToLog("2");
    // Two held lines do not exceed the limit of 2, so nothing has reached disk yet. The third line
    // triggers writing all three.
    EXPECT_EQ(Read("f.log"), "");
    log.AppendToLog("3");
    EXPECT_EQ(Read("f.log"), "1\n2\n3\n");
}

TEST_F(Logger, TimePrefix) {
    TLogger log;
    log.SetFileName(Path("t.log"));
    log.SetAddTimeInformation(true);
    log.Open();
    log.AppendToLog("x");
    log.Close();
    // The date is required and the time part is optional in the pattern. The logged text follows "
    // -" with no space after the dash.
    EXPECT_TRUE(std::regex_match(Read("t.log"), std::regex(R"(\d\d/\d\d/\d{4}( \d\d:\d\d:\d\d)? -x\n)")))
        << Read("t.log");
}

TEST_F(Logger, Errors) {
    TLogger log;
    EXPECT_EQ(ErrorOf([&] { log.AppendToLog("x"); }), "Logger não inicializado");
    // One folder level is created; two are not.
    log.SetFileName(Path("Logs/a.log"));
    log.Open();
    log.Close();
    EXPECT_TRUE(std::filesystem::exists(Path("Logs/a.log")));
    log.SetFileName(Path("x/y/a.log"));
    EXPECT_EQ(ErrorOf([&] { log.Open(); }), "Impossível criar pasta: " + Path("x/y"));
    EXPECT_TRUE(log.IsClosed());
    // The file cannot be opened: the system's error.
    log.SetFileName(Dir.string());
    log.SetDeletePreviousLogFile(false);
    // Using the test folder itself as the file name makes opening fail with the library's
    // Exception type.
    EXPECT_THROW(log.Open(), Exception);
}

TEST_F(Logger, LogFileNameForInstance) {
    // The module holding the logger: libKvCore.so -> libKvCore.
    EXPECT_EQ(TLogger::GetLogFileNameForInstance("/Logs"), ExeFolder() + "/Logs/libKvCore.log");
    // Every occurrence of the extension goes, ignoring case.
    void* z = dlopen("libz.so.1", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(z, nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(dlsym(z, "zlibVersion"), &info), 0);
    dlclose(z);
    std::filesystem::copy_file(info.dli_fname, Path("Example.SO.so"));
    void* module = dlopen(Path("Example.SO.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    // From "Example.SO.so" both ".so" and ".SO" are removed, leaving Example.
    EXPECT_EQ(TLogger::GetLogFileNameForInstance("/Logs", module), ExeFolder() + "/Logs/Example.log");
    dlclose(module);
}
