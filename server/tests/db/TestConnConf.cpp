/*
 * Tests parsing of settings text: CRLF or LF endings, comments and blank or broken lines
 * tolerated, and a missing file raising.
 */
#include <gtest/gtest.h>

#include "db/ConnConf.hpp"
#include "base/KvException.hpp"

using namespace kv;

TEST(ConnConf, ReadsNameValueLines) {
    auto c = TConnConf::Parse("# comment\r\nDatabase = /data/empresa.fdb\r\nUser_Name=SYSDBA\n\nbroken line\nPassword=a=b\n");
    EXPECT_EQ(c.Database(), "/data/empresa.fdb");
    // Names match regardless of case.
    EXPECT_EQ(c.Value("user_name"), "SYSDBA");
    // Splits at the first '=' only.
    EXPECT_EQ(c.Value("Password"), "a=b");
    EXPECT_FALSE(c.Has("HostName"));
    EXPECT_THROW(TConnConf::LoadFromFile("/nonexistent/conn.conf"), Exception);
}
