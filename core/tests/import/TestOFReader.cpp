#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dataobjects/KvException.hpp"
#include "import/OFCReader.hpp"
#include "import/OFXReader.hpp"
#include "services/KvDateUtils.hpp"

using namespace kv;

namespace {

// Writes statement files in the SGML form (leaves without end tags, header
// lines before the first tag) or the XML form of the same content.
class TOfxWriter {
public:
    explicit TOfxWriter(bool xml) : FXml(xml) {}
    std::string Leaf(const std::string& name, const std::string& value) const {
        return "<" + name + ">" + value + (FXml ? "</" + name + ">" : "") + "\n";
    }
    std::string Agg(const std::string& name, const std::string& body) const {
        return "<" + name + ">\n" + body + "</" + name + ">\n";
    }
    std::string Trn(const std::string& date, const std::string& amount, const std::string& memo,
                    const std::string& num) const {
        return Agg("STMTTRN", Leaf("TRNTYPE", "OTHER") + Leaf("DTPOSTED", date) + Leaf("TRNAMT", amount) +
                                  Leaf("FITID", "F" + num) + Leaf("CHECKNUM", num) + Leaf("MEMO", memo));
    }
    std::string Body(const std::string& start, const std::string& end, const std::string& trns,
                     const std::string& bal, const std::string& asof) const {
        return Agg("BANKTRANLIST", Leaf("DTSTART", start) + Leaf("DTEND", end) + trns) +
               Agg("LEDGERBAL", Leaf("BALAMT", bal) + Leaf("DTASOF", asof));
    }
    std::string BankStmt(const std::string& bank, const std::string& acct, const std::string& body) const {
        return Agg("STMTTRNRS", Leaf("TRNUID", "1") + Status() +
                                    Agg("STMTRS", Leaf("CURDEF", "BRL") +
                                                      Agg("BANKACCTFROM", Leaf("BANKID", bank) + Leaf("ACCTID", acct) +
                                                                              Leaf("ACCTTYPE", "CHECKING")) +
                                                      body));
    }
    std::string CardStmt(const std::string& acct, const std::string& body) const {
        return Agg("CCSTMTTRNRS", Leaf("TRNUID", "1") + Status() +
                                      Agg("CCSTMTRS", Leaf("CURDEF", "BRL") +
                                                          Agg("CCACCTFROM", Leaf("ACCTID", acct)) + body));
    }
    std::string File(const std::string& msgSet, const std::string& stmts) const {
        std::string head = FXml ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<?OFX OFXHEADER=\"200\" VERSION=\"211\" SECURITY=\"NONE\"?>\n"
                                : "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nCHARSET:1252\r\n\r\n";
        std::string signon = Agg("SIGNONMSGSRSV1", Agg("SONRS", Status() + Leaf("DTSERVER", "20200131120000[-3:BRT]") +
                                                                    Leaf("LANGUAGE", "POR")));
        return head + Agg("OFX", signon + Agg(msgSet, stmts));
    }

private:
    std::string Status() const { return Agg("STATUS", Leaf("CODE", "0") + Leaf("SEVERITY", "INFO")); }
    bool FXml;
};

class OFReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = std::filesystem::temp_directory_path() /
               ("kv_of_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }
    std::string Write(const std::string& name, const std::string& bytes) {
        auto p = FDir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    std::unique_ptr<TCustomOFReader> Read(const std::string& name, const std::string& bytes) {
        auto r = TCustomOFReader::CreateFromFile(Write(name, bytes));
        r->Execute();
        return r;
    }
    std::filesystem::path FDir;
};

double Day(int y, int m, int d) { return EncodeDate(y, m, d); }

std::string BankFile(bool xml) {
    TOfxWriter w(xml);
    return w.File("BANKMSGSRSV1",
                  w.BankStmt("0341", "12345-6",
                             w.Body("20200101100000[-3:BRT]", "20200131100000[-3:BRT]",
                                    w.Trn("20200110100000[-3:BRT]", "-150.25", "PAGTO BOLETO", "000123") +
                                        w.Trn("20200115", "1000.00", "DEPOSITO", "000124"),
                                    "849.75", "20200131")));
}

} // namespace

TEST_F(OFReaderTest, SgmlAndXmlReadTheSame) {
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "XML" : "SGML");
        auto r = Read("EXTRATO.OFX", BankFile(xml));
        EXPECT_NE(dynamic_cast<TOFXReader*>(r.get()), nullptr);
        EXPECT_EQ(r->BankId(), "0341");
        EXPECT_EQ(r->AccountId(), "12345-6");
        EXPECT_EQ(double(r->InitialDate()), Day(2020, 1, 1));
        EXPECT_EQ(double(r->FinalDate()), Day(2020, 1, 31));
        EXPECT_EQ(r->FinalBalance().Raw, 8497500);
        EXPECT_EQ(double(r->BalanceDate()), Day(2020, 1, 31));
        ASSERT_EQ(r->Items().size(), 2u);
        const TOFItem& a = r->Items()[0];
        EXPECT_EQ(double(a.Date), Day(2020, 1, 10));
        EXPECT_EQ(a.Value.Raw, -1502500);
        EXPECT_EQ(a.Historic, "PAGTO BOLETO");
        EXPECT_EQ(a.Num, "000123");
        EXPECT_EQ(r->Items()[1].Value.Raw, 10000000);
        EXPECT_EQ(r->Items()[1].Historic, "DEPOSITO");
    }
}

TEST_F(OFReaderTest, SeveralStatementsLeaveTheLast) {
    TOfxWriter w(false);
    std::string file = w.File(
        "BANKMSGSRSV1",
        w.BankStmt("001", "111", w.Body("20200101", "20200131", w.Trn("20200105", "1.00", "A", "1"), "10.00", "20200131")) +
            w.BankStmt("237", "222", w.Body("20200201", "20200229",
                                            w.Trn("20200210", "2.00", "B", "2") + w.Trn("20200211", "3.00", "C", "3"),
                                            "20.00", "20200229")));
    auto r = Read("two.ofx", file);
    EXPECT_EQ(r->BankId(), "237");
    EXPECT_EQ(r->AccountId(), "222");
    EXPECT_EQ(double(r->InitialDate()), Day(2020, 2, 1));
    EXPECT_EQ(double(r->FinalDate()), Day(2020, 2, 29));
    EXPECT_EQ(r->FinalBalance().Raw, 200000);
    ASSERT_EQ(r->Items().size(), 2u);
    EXPECT_EQ(r->Items()[0].Historic, "B");
    EXPECT_EQ(r->Items()[1].Historic, "C");
}

TEST_F(OFReaderTest, CreditCardStatementHasNoBank) {
    for (bool xml : {false, true}) {
        TOfxWriter w(xml);
        auto r = Read("card.Ofx", w.File("CREDITCARDMSGSRSV1",
                                         w.CardStmt("4111XXXX1111", w.Body("20200301", "20200331",
                                                                           w.Trn("20200302", "-99.90", "LOJA", xml ? "" : "7"),
                                                                           "-99.90", "20200331"))));
        EXPECT_EQ(r->BankId(), "");
        EXPECT_EQ(r->AccountId(), "4111XXXX1111");
        EXPECT_EQ(r->FinalBalance().Raw, -999000);
        ASSERT_EQ(r->Items().size(), 1u);
        EXPECT_EQ(r->Items()[0].Value.Raw, -999000);
        EXPECT_EQ(r->Items()[0].Num, xml ? "" : "7"); // an empty SGML leaf would stay open
    }
}

TEST_F(OFReaderTest, BankStatementsWinOverCardStatements) {
    TOfxWriter w(true);
    std::string bank = w.Agg("BANKMSGSRSV1", w.BankStmt("001", "B", w.Body("20200101", "20200131", "", "1", "20200131")));
    std::string card = w.Agg("CREDITCARDMSGSRSV1", w.CardStmt("C", w.Body("20200101", "20200131", "", "2", "20200131")));
    auto r = Read("both.ofx", "<OFX>" + card + bank + "</OFX>");
    EXPECT_EQ(r->AccountId(), "B");
}

TEST_F(OFReaderTest, OfcBalanceDateIsTheEndDate) {
    const std::string ofc =
        "<OFC>\r\n<DTD>2\r\n<CPAGE>1252\r\n<ACCTSTMT>\r\n<ACCTFROM>\r\n<BANKID>0341\r\n<ACCTID>98765\r\n<ACCTTYPE>0\r\n"
        "</ACCTFROM>\r\n<STMTRS>\r\n<DTSTART>20200101\r\n<DTEND>20200131\r\n<LEDGER>1234.56\r\n"
        "<STMTTRN>\r\n<TRNTYPE>1\r\n<DTPOSTED>20200105\r\n<TRNAMT>-10.5\r\n<FITID>1\r\n<CHKNUM>001\r\n<MEMO>TARIFA\r\n</STMTTRN>\r\n"
        "<STMTTRN>\r\n<TRNTYPE>0\r\n<DTPOSTED>20200106\r\n<TRNAMT>20\r\n<FITID>2\r\n<CHKNUM>002\r\n<MEMO>TED\r\n</STMTTRN>\r\n"
        "</STMTRS>\r\n</ACCTSTMT>\r\n</OFC>\r\n";
    auto r = Read("extrato.OFC", ofc);
    EXPECT_NE(dynamic_cast<TOFCReader*>(r.get()), nullptr);
    EXPECT_EQ(r->BankId(), "0341");
    EXPECT_EQ(r->AccountId(), "98765");
    EXPECT_EQ(double(r->InitialDate()), Day(2020, 1, 1));
    EXPECT_EQ(double(r->FinalDate()), Day(2020, 1, 31));
    EXPECT_EQ(double(r->BalanceDate()), double(r->FinalDate()));
    EXPECT_EQ(r->FinalBalance().Raw, 12345600);
    ASSERT_EQ(r->Items().size(), 2u);
    EXPECT_EQ(r->Items()[0].Value.Raw, -105000);
    EXPECT_EQ(r->Items()[0].Num, "001");
    EXPECT_EQ(r->Items()[0].Historic, "TARIFA");
    EXPECT_EQ(double(r->Items()[1].Date), Day(2020, 1, 6));
}

TEST_F(OFReaderTest, ExtensionChoosesTheReader) {
    EXPECT_NE(dynamic_cast<TOFXReader*>(TCustomOFReader::CreateFromFile("/x/EXTRATO.OFX").get()), nullptr);
    EXPECT_NE(dynamic_cast<TOFCReader*>(TCustomOFReader::CreateFromFile("a.b.oFc").get()), nullptr);
    EXPECT_EQ(TCustomOFReader::CreateFromFile("/x/EXTRATO.OFX")->Filename(), "/x/EXTRATO.OFX");
    for (const char* bad : {"extrato.txt", "extrato", "ofx", "extrato.ofx.bak"}) {
        try {
            TCustomOFReader::CreateFromFile(bad);
            ADD_FAILURE() << bad;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "O formato do arquivo é inválido");
        }
    }
}

TEST(OFConversions, Dates) {
    struct Case {
        const char* Text;
        double Expected;
    };
    const Case cases[] = {
        {"20200131120000[-3:BRT]", Day(2020, 1, 31)},
        {"20200131", Day(2020, 1, 31)},
        {"20240229", Day(2024, 2, 29)},
        {"2020-01-31", 0},
        {"20230229", 0},
        {"20201301", 0},
        {"2020", 0},
        {"", 0},
        {"ABCD0101", 0},
        {"2020013", Day(2020, 1, 3)}, // the day is what the characters hold
    };
    for (const auto& c : cases) EXPECT_EQ(double(TCustomOFReader::OFDateToDate(c.Text)), c.Expected) << c.Text;
}

TEST(OFConversions, Amounts) {
    struct Case {
        const char* Text;
        int64_t Raw;
    };
    const Case cases[] = {
        {"-150.25", -1502500}, {"150,25", 0},      {"1,500.00", 0},       {"1000", 10000000}, {"+0.5", 5000},
        {".5", 5000},          {"5.", 50000},      {"", 0},               {"abc", 0},         {"1.2.3", 0},
        {" 12.5 ", 125000},    {"1e2", 1000000},   {"-0.0001", -1},       {"0.00005", 1},     {"-0.00004", 0},
        {"0.000049", 0},       {"922337203685477.5807", INT64_MAX},       {"922337203685477.5808", 0},
        {"99999999999999999999999999999999999999", 0},                    {"-", 0},           {"1e", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TCustomOFReader::OFCurrToCurr(c.Text).Raw, c.Raw) << c.Text;
}

TEST(OFTagClosing, ClosesSgmlLeavesAndStripsXmlWhitespace) {
    struct Case {
        const char* In;
        const char* Out;
    };
    const Case cases[] = {
        {"<STATUS>\r\n<CODE>0\r\n<SEVERITY>INFO\r\n</STATUS>", "<STATUS><CODE>0</CODE><SEVERITY>INFO</SEVERITY></STATUS>"},
        {"<A>\r\n\t<B>x</B>\r\n\t<C> y z </C>\r\n</A>\r\n", "<A><B>x</B><C>y z</C></A>"},
        {"header\r\n<A>1<B>2", "<A>1</A><B>2"},  // nothing closed at the end
        {"no tags at all", ""},
        {"<A>x\ty\nz</A>", "<A>xyz</A>"},
        {"<A x=\"1\">v</A>", "<A x=\"1\">v</A>"},       // the element name decides, not its attributes
        {"<A x=\"1\">v<B>w</B></A>", "<A x=\"1\">v</A><B>w</B></A>"},
        {"<A>AT&T<B>", "<A>AT&T</A><B>"},         // content copied unchanged
        {"<A", "<A>"},
    };
    for (const auto& c : cases) EXPECT_EQ(TCustomOFReader::CloseTags(c.In), c.Out) << c.In;
}

TEST_F(OFReaderTest, TextEncodings) {
    auto file = [](const std::string& memo) {
        return "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST><STMTTRN><MEMO>" + memo +
               "\r\n</STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>";
    };
    std::string utf16;
    for (char16_t c : u"<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST><STMTTRN><MEMO>Dep\u00F3sito \u20AC\r\n"
                      u"</STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>") {
        if (!c) break;
        utf16 += char(c & 0xFF);
        utf16 += char(c >> 8);
    }
    struct Case {
        const char* Name;
        std::string Bytes;
    };
    const Case cases[] = {
        {"UTF-8", file("Dep\xC3\xB3sito \xE2\x82\xAC")},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + file("Dep\xC3\xB3sito \xE2\x82\xAC")},
        {"UTF-16LE with mark", "\xFF\xFE" + utf16},
        {"Windows-1252", file("Dep\xF3sito \x80")},
    };
    for (const auto& c : cases) {
        auto r = Read("enc.ofx", c.Bytes);
        ASSERT_EQ(r->Items().size(), 1u) << c.Name;
        EXPECT_EQ(r->Items()[0].Historic, "Dep\xC3\xB3sito \xE2\x82\xAC") << c.Name;
    }
}

TEST_F(OFReaderTest, FailuresKeepThePreviousResult) {
    auto r = TCustomOFReader::CreateFromFile(Write("good.ofx", BankFile(false)));
    r->Execute();
    const std::string unclosed = "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKACCTFROM><BANKID>999";
    for (const std::string& path : {Write("bad.ofx", unclosed), (FDir / "missing.ofx").string()}) {
        r->SetFilename(path);
        EXPECT_THROW(r->Execute(), Exception) << path;
        EXPECT_EQ(r->BankId(), "0341");
        EXPECT_EQ(r->Items().size(), 2u);
    }
}

TEST_F(OFReaderTest, MissingElementsReadEmpty) {
    // An ampersand of a memo is kept as written; absent leaves read as empty text, 0 and date 0.
    auto r = Read("sparse.ofx", "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST><STMTTRN><MEMO>M&M\r\n"
                                "</STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>");
    EXPECT_EQ(r->BankId(), "");
    EXPECT_EQ(double(r->InitialDate()), 0.0);
    ASSERT_EQ(r->Items().size(), 1u);
    EXPECT_EQ(r->Items()[0].Historic, "M&M");
    EXPECT_EQ(r->Items()[0].Value.Raw, 0);
    EXPECT_EQ(double(r->Items()[0].Date), 0.0);

    auto empty = Read("other.ofx", "<OFX><SIGNONMSGSRSV1></SIGNONMSGSRSV1></OFX>");
    EXPECT_TRUE(empty->Items().empty());
    EXPECT_EQ(empty->AccountId(), "");
}
