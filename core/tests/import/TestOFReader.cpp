/*
 * Tests the statement readers end to end and their static helpers. A small writer builds bank and
 * card statement files in the SGML form or the XML form. A fixture writes them into a folder of
 * its own per test, picks a reader with CreateFromFile and runs Execute. The tests then check the
 * account fields, dates, balances and transactions it read. Other tests call OFDateToDate,
 * OFCurrToCurr and CloseTags directly, and cover reader choice by extension, text encodings, and a
 * failed Execute keeping the earlier result. Every amount is checked through Raw, which here is
 * the value times 10000: "-150.25" gives -1502500.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "KvTestSupport.hpp"

#include "base/KvException.hpp"
#include "import/OFCReader.hpp"
#include "import/OFXReader.hpp"
#include "services/KvDateUtils.hpp"

using kv::test::ErrorOf;

using namespace kv;

namespace {

// Writes statement files in the SGML form (leaves without end tags, header
// lines before the first tag) or the XML form of the same content.
class TOfxWriter {
public:
    // FXml decides the form of everything the writer builds. True gives end tags on leaves and the
    // XML header lines; false leaves leaves open and writes the SGML header lines.
    explicit TOfxWriter(bool xml) : FXml(xml) {}
    // In SGML form a leaf is "<CODE>0\n" with no end tag; in XML form it is "<CODE>0</CODE>\n".
    // With an empty value the SGML leaf is only the start tag.
    std::string Leaf(const std::string& name, const std::string& value) const {
        return "<" + name + ">" + value + (FXml ? "</" + name + ">" : "") + "\n";
    }
    // Aggregates get an end tag in both forms, so only the leaves differ between SGML and XML
    // output.
    std::string Agg(const std::string& name, const std::string& body) const {
        return "<" + name + ">\n" + body + "</" + name + ">\n";
    }
    // FITID is "F" followed by num, so transactions with different check numbers get different
    // ids. An empty num gives an empty CHECKNUM leaf, as the card test uses.
    std::string Trn(const std::string& date, const std::string& amount, const std::string& memo,
                    const std::string& num) const {
        return Agg("STMTTRN", Leaf("TRNTYPE", "OTHER") + Leaf("DTPOSTED", date) + Leaf("TRNAMT", amount) +
                                  Leaf("FITID", "F" + num) + Leaf("CHECKNUM", num) + Leaf("MEMO", memo));
    }
    // trns is already-built STMTTRN text and may be empty. The ledger balance and its as-of date
    // follow the transaction list.
    std::string Body(const std::string& start, const std::string& end, const std::string& trns,
                     const std::string& bal, const std::string& asof) const {
        return Agg("BANKTRANLIST", Leaf("DTSTART", start) + Leaf("DTEND", end) + trns) +
               Agg("LEDGERBAL", Leaf("BALAMT", bal) + Leaf("DTASOF", asof));
    }
    // TRNUID, status, currency and account type are fixed, so only bank, account and body vary.
    // Several results can be concatenated inside one message set.
    std::string BankStmt(const std::string& bank, const std::string& acct, const std::string& body) const {
        return Agg("STMTTRNRS", Leaf("TRNUID", "1") + Status() +
                                    Agg("STMTRS", Leaf("CURDEF", "BRL") +
                                                      Agg("BANKACCTFROM", Leaf("BANKID", bank) + Leaf("ACCTID", acct) +
                                                                              Leaf("ACCTTYPE", "CHECKING")) +
                                                      body));
    }
    // The card account aggregate carries only ACCTID and no BANKID, which is why card statements
    // read with an empty BankId.
    std::string CardStmt(const std::string& acct, const std::string& body) const {
        return Agg("CCSTMTTRNRS", Leaf("TRNUID", "1") + Status() +
                                      Agg("CCSTMTRS", Leaf("CURDEF", "BRL") +
                                                          Agg("CCACCTFROM", Leaf("ACCTID", acct)) + body));
    }
    // The SGML header is CRLF-separated "KEY:VALUE" lines ending in a blank line before the first
    // tag. The XML form uses an XML declaration plus an OFX processing instruction. Both wrap the
    // signon and the message set in one OFX element.
    std::string File(const std::string& msgSet, const std::string& stmts) const {
        std::string head = FXml ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<?OFX OFXHEADER=\"200\" VERSION=\"211\" SECURITY=\"NONE\"?>\n"
                                : "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nCHARSET:1252\r\n\r\n";
        std::string signon = Agg("SIGNONMSGSRSV1", Agg("SONRS", Status() + Leaf("DTSERVER", "20200131120000[-3:BRT]") +
                                                                    Leaf("LANGUAGE", "POR")));
        return head + Agg("OFX", signon + Agg(msgSet, stmts));
    }

private:
    // A status with code 0, shared by the signon and every statement response.
    std::string Status() const { return Agg("STATUS", Leaf("CODE", "0") + Leaf("SEVERITY", "INFO")); }
    bool FXml;
};

class OFReaderTest : public ::testing::Test {
protected:
    // The folder is named after the running test, so tests do not share files; it exists before
    // any Write.
    void SetUp() override {
        FDir = std::filesystem::temp_directory_path() /
               ("kv_of_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(FDir);
    }
    // Removes the folder with everything the test wrote.
    void TearDown() override { std::filesystem::remove_all(FDir); }
    // Binary mode keeps CRLF and encoding bytes exactly as given. The temporary stream closes at
    // the end of the statement, so the file is complete when the path is returned.
    std::string Write(const std::string& name, const std::string& bytes) {
        auto p = FDir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    // The reader is chosen from the extension of name. Exceptions from the choice or from Execute
    // reach the caller, which is what the ErrorOf checks rely on.
    std::unique_ptr<TCustomOFReader> Read(const std::string& name, const std::string& bytes) {
        auto r = TCustomOFReader::CreateFromFile(Write(name, bytes));
        r->Execute();
        return r;
    }
    std::filesystem::path FDir;
};

// A calendar date as the day number from EncodeDate, compared as a double against the dates the
// reader returns.
double Day(int y, int m, int d) { return EncodeDate(y, m, d); }

// One bank statement with two transactions. The first date carries a time and a zone in brackets
// and the second is a bare date, so both date forms get read.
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

// The same content in both forms must read identically; SCOPED_TRACE names the form that fails.
TEST_F(OFReaderTest, SgmlAndXmlReadTheSame) {
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "XML" : "SGML");
        auto r = Read("EXTRATO.OFX", BankFile(xml));
        EXPECT_NE(dynamic_cast<TOFXReader*>(r.get()), nullptr);
        EXPECT_EQ(r->BankId(), "0341");
        EXPECT_EQ(r->AccountId(), "12345-6");
        EXPECT_EQ(double(r->InitialDate()), Day(2020, 1, 1));
        EXPECT_EQ(double(r->FinalDate()), Day(2020, 1, 31));
        // BALAMT "849.75" times 10000.
        EXPECT_EQ(r->FinalBalance().Raw, 8497500);
        EXPECT_EQ(double(r->BalanceDate()), Day(2020, 1, 31));
        ASSERT_EQ(r->Items().size(), 2u);
        const TOFItem& a = r->Items()[0];
        EXPECT_EQ(double(a.Date), Day(2020, 1, 10));
        // TRNAMT "-150.25" times 10000.
        EXPECT_EQ(a.Value.Raw, -1502500);
        EXPECT_EQ(a.Historic, "PAGTO BOLETO");
        EXPECT_EQ(a.Num, "000123");
        EXPECT_EQ(r->Items()[1].Value.Raw, 10000000);
        EXPECT_EQ(r->Items()[1].Historic, "DEPOSITO");
    }
}

// Two bank statements in one message set: the flat properties show the first, and Statements()
// holds both in file order.
TEST_F(OFReaderTest, SeveralStatementsAreAllRead) {
    TOfxWriter w(false);
    std::string file = w.File(
        "BANKMSGSRSV1",
        w.BankStmt("001", "111", w.Body("20200101", "20200131", w.Trn("20200105", "1.00", "A", "1"), "10.00", "20200131")) +
            w.BankStmt("237", "222", w.Body("20200201", "20200229",
                                            w.Trn("20200210", "2.00", "B", "2") + w.Trn("20200211", "3.00", "C", "3"),
                                            "20.00", "20200229")));
    auto r = Read("two.ofx", file);
    // The properties hold the first statement; every statement is offered.
    EXPECT_EQ(r->BankId(), "001");
    EXPECT_EQ(r->AccountId(), "111");
    // The first statement's balance "10.00" gives 100000.
    EXPECT_EQ(r->FinalBalance().Raw, 100000);
    ASSERT_EQ(r->Items().size(), 1u);
    EXPECT_EQ(r->Items()[0].Historic, "A");
    ASSERT_EQ(r->Statements().size(), 2u);
    const TOFStatement& second = r->Statements()[1];
    EXPECT_EQ(second.BankId, "237");
    EXPECT_EQ(second.AccountId, "222");
    EXPECT_EQ(double(second.InitialDate), Day(2020, 2, 1));
    EXPECT_EQ(double(second.FinalDate), Day(2020, 2, 29));
    // "20.00" gives 200000. The dates show that 29/02/2020, a leap day, reads as a date.
    EXPECT_EQ(second.FinalBalance.Raw, 200000);
    ASSERT_EQ(second.Items.size(), 2u);
    EXPECT_EQ(second.Items[0].Historic, "B");
    EXPECT_EQ(second.Items[1].Historic, "C");
}

// Statement files as banks write them: SGML leaves left empty, decimal commas.
TEST_F(OFReaderTest, BankQuirksRead) {
    // A fixed SGML file with CRLF line ends and one transaction. The caller supplies the leaves
    // after DTPOSTED and the whole BALAMT line.
    auto file = [](const std::string& trn, const std::string& bal) {
        return "OFXHEADER:100\r\nDATA:OFXSGML\r\n\r\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS>\r\n<BANKACCTFROM>\r\n"
               "<BANKID>341\r\n<ACCTID>9\r\n</BANKACCTFROM>\r\n<BANKTRANLIST>\r\n<DTSTART>20240101\r\n<STMTTRN>\r\n"
               "<DTPOSTED>20240105\r\n" + trn + "</STMTTRN>\r\n</BANKTRANLIST>\r\n<LEDGERBAL>\r\n" + bal +
               "<DTASOF>20240131\r\n</LEDGERBAL>\r\n</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\r\n";
    };
    // value and balance are the expected Raw amounts; memo and num are the expected Historic and
    // Num.
    struct Case { const char* name; std::string trn; std::string bal; int64_t value; const char* memo; const char* num;
                  int64_t balance; };
    // Each quirk puts an empty leaf or a decimal comma where a reader might stumble. An empty
    // MEMO, CHECKNUM or BALAMT reads as empty text or 0. "150,25" with a comma reads like
    // "150.25", giving 1502500.
    const Case cases[] = {
        {"empty memo last", "<TRNAMT>-10.00\r\n<FITID>1\r\n<MEMO>\r\n", "<BALAMT>5.00\r\n", -100000, "", "", 50000},
        {"empty check number", "<TRNAMT>-10.00\r\n<CHECKNUM>\r\n<MEMO>Tarifa\r\n", "<BALAMT>5.00\r\n", -100000,
         "Tarifa", "", 50000},
        {"empty balance", "<TRNAMT>1.50\r\n<MEMO>Juros\r\n", "<BALAMT>\r\n", 15000, "Juros", "", 0},
        {"decimal comma", "<TRNAMT>150,25\r\n<CHECKNUM>7\r\n<MEMO>Dep\r\n", "<BALAMT>-100,00\r\n", 1502500, "Dep", "7",
         -1000000},
    };
    // Every round writes the same file name, and Write overwrites the previous content.
    for (const auto& c : cases) {
        auto r = Read("quirk.ofx", file(c.trn, c.bal));
        ASSERT_EQ(r->Items().size(), 1u) << c.name;
        EXPECT_EQ(r->BankId(), "341") << c.name;
        EXPECT_EQ(r->Items()[0].Value.Raw, c.value) << c.name;
        EXPECT_EQ(r->Items()[0].Historic, c.memo) << c.name;
        EXPECT_EQ(r->Items()[0].Num, c.num) << c.name;
        EXPECT_EQ(double(r->Items()[0].Date), Day(2024, 1, 5)) << c.name;
        EXPECT_EQ(r->FinalBalance().Raw, c.balance) << c.name;
        EXPECT_EQ(double(r->BalanceDate()), Day(2024, 1, 31)) << c.name;
    }
    // An amount that still does not read names its transaction.
    std::string bad = file("<TRNAMT>-1.00\r\n<FITID>A\r\n</STMTTRN>\r\n<STMTTRN>\r\n<TRNAMT>1.234,56\r\n<FITID>B7\r\n",
                           "<BALAMT>1\r\n");
    // The second transaction's "1.234,56" mixes both separators and is refused. The message counts
    // transactions from 1 and quotes that transaction's FITID.
    EXPECT_EQ(kv::test::ErrorOf([&] { Read("bad.ofx", bad); }), "Valor inválido \"1.234,56\" na transação 2 (FITID B7)");
    // A balance that does not read is reported without a transaction number.
    EXPECT_EQ(kv::test::ErrorOf([&] { Read("bal.ofx", file("<TRNAMT>1\r\n", "<BALAMT>mil\r\n")); }),
              "Valor inválido \"mil\" no saldo");
}

// "card.Ofx" shows the extension is matched without regard to case. Card statements come from the
// CREDITCARDMSGSRSV1 message set.
TEST_F(OFReaderTest, CreditCardStatementHasNoBank) {
    for (bool xml : {false, true}) {
        TOfxWriter w(xml);
        auto r = Read("card.Ofx", w.File("CREDITCARDMSGSRSV1",
                                         w.CardStmt("4111XXXX1111", w.Body("20200301", "20200331",
                                                                           w.Trn("20200302", "-99.90", "LOJA", ""),
                                                                           "-99.90", "20200331"))));
        EXPECT_EQ(r->BankId(), "");
        EXPECT_EQ(r->AccountId(), "4111XXXX1111");
        // "-99.90" gives -999000 for both the balance and the single transaction.
        EXPECT_EQ(r->FinalBalance().Raw, -999000);
        ASSERT_EQ(r->Items().size(), 1u);
        EXPECT_EQ(r->Items()[0].Value.Raw, -999000);
        EXPECT_EQ(r->Items()[0].Num, ""); // an empty SGML leaf is closed like any other
    }
}

// The card message set comes first and the bank one second, both with empty transaction lists. The
// file has no header, only the OFX element. AccountId "B" shows the bank statement is chosen
// although it appears later.
TEST_F(OFReaderTest, BankStatementsWinOverCardStatements) {
    TOfxWriter w(true);
    std::string bank = w.Agg("BANKMSGSRSV1", w.BankStmt("001", "B", w.Body("20200101", "20200131", "", "1", "20200131")));
    std::string card = w.Agg("CREDITCARDMSGSRSV1", w.CardStmt("C", w.Body("20200101", "20200131", "", "2", "20200131")));
    auto r = Read("both.ofx", "<OFX>" + card + bank + "</OFX>");
    EXPECT_EQ(r->AccountId(), "B");
}

// The OFC layout keeps account data in ACCTFROM, the balance in LEDGER and the check number in
// CHKNUM. It has no balance date, so BalanceDate must equal FinalDate.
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
    // LEDGER "1234.56" gives 12345600; the first TRNAMT "-10.5" gives -105000.
    EXPECT_EQ(r->FinalBalance().Raw, 12345600);
    ASSERT_EQ(r->Items().size(), 2u);
    EXPECT_EQ(r->Items()[0].Value.Raw, -105000);
    EXPECT_EQ(r->Items()[0].Num, "001");
    EXPECT_EQ(r->Items()[0].Historic, "TARIFA");
    EXPECT_EQ(double(r->Items()[1].Date), Day(2020, 1, 6));
}

// None of these paths exist, so the reader is picked from the name alone. Only the last extension
// counts and case is ignored: "a.b.oFc" is OFC, while "extrato.ofx.bak" and "ofx", which has no
// dot, are refused.
TEST_F(OFReaderTest, ExtensionChoosesTheReader) {
    EXPECT_NE(dynamic_cast<TOFXReader*>(TCustomOFReader::CreateFromFile("/x/EXTRATO.OFX").get()), nullptr);
    EXPECT_NE(dynamic_cast<TOFCReader*>(TCustomOFReader::CreateFromFile("a.b.oFc").get()), nullptr);
    EXPECT_EQ(TCustomOFReader::CreateFromFile("/x/EXTRATO.OFX")->Filename(), "/x/EXTRATO.OFX");
    for (const char* bad : {"extrato.txt", "extrato", "ofx", "extrato.ofx.bak"}) {
        EXPECT_EQ(ErrorOf([&] { TCustomOFReader::CreateFromFile(bad); }), "O formato do arquivo é inválido") << bad;
    }
}

TEST(OFConversions, Dates) {
    struct Case {
        const char* Text;
        double Expected;
    };
    // Expected 0 marks text that does not read. Only the leading YYYYMMDD counts and any time and
    // zone after it are ignored. Dashes, 29/02/2023, month 13, too few characters and letters all
    // give 0.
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
    // The result converts to a double day number, matching Day().
    for (const auto& c : cases) EXPECT_EQ(double(TCustomOFReader::OFDateToDate(c.Text)), c.Expected) << c.Text;
}

TEST(OFConversions, Amounts) {
    struct Case {
        const char* Text;
        // nullopt marks an amount the converter refuses.
        std::optional<int64_t> Raw;
    };
    const std::nullopt_t none = std::nullopt;
    // There may be only one separator, '.' or ',', and it is taken as the decimal point, so
    // "1,500.00" and "1.500,00" are refused. Signs, a missing integer or fraction part,
    // surrounding spaces and an exponent ("1e2" gives 1000000) are accepted. Half a unit of the
    // fourth decimal rounds away from zero: "0.00005" gives 1, "0.000049" gives 0. The top of the
    // range is exactly INT64_MAX, and one unit more is refused.
    const Case cases[] = {
        {"-150.25", -1502500}, {"150,25", 1502500}, {"-100,00", -1000000}, {"1,500.00", none}, {"1.500,00", none},
        {"1,2,3", none},       {"1000", 10000000},  {"+0.5", 5000},        {".5", 5000},       {"5.", 50000},
        {"", none},            {"abc", none},       {"1.2.3", none},       {" 12.5 ", 125000}, {"1e2", 1000000},
        {"-0.0001", -1},       {"0.00005", 1},      {"-0.00004", 0},       {"0.000049", 0},
        {"922337203685477.5807", INT64_MAX},        {"922337203685477.5808", none},
        {"99999999999999999999999999999999999999", none},                  {"-", none},        {"1e", none},
    };
    for (const auto& c : cases) {
        auto got = TCustomOFReader::OFCurrToCurr(c.Text);
        // A refused amount compares as nullopt; otherwise only Raw is compared.
        EXPECT_EQ(got ? std::optional<int64_t>(got->Raw) : std::nullopt, c.Raw) << c.Text;
    }
}

// CloseTags turns SGML text into closed XML text. It drops text before the first tag and removes
// CR, LF and tab even inside content, so "x\ty\nz" becomes "xyz". It trims spaces around content
// but keeps inner ones, as in "y z". Processing instructions, self-closing tags and attributes
// pass unchanged.
TEST(OFTagClosing, ClosesSgmlLeavesAndStripsXmlWhitespace) {
    struct Case {
        const char* In;
        const char* Out;
    };
    const Case cases[] = {
        {"<STATUS>\r\n<CODE>0\r\n<SEVERITY>INFO\r\n</STATUS>", "<STATUS><CODE>0</CODE><SEVERITY>INFO</SEVERITY></STATUS>"},
        {"<A>\r\n\t<B>x</B>\r\n\t<C> y z </C>\r\n</A>\r\n", "<A><B>x</B><C>y z</C></A>"},
        {"header\r\n<A>1<B>2", "<A>1</A><B>2</B>"},  // the end of the text closes what is open
        {"no tags at all", ""},
        // An end tag first closes what is still open inside its element; empty leaves close too.
        {"<A><B>1<C></A>", "<A><B>1</B><C></C></A>"},
        {"<T>\r\n<MEMO>\r\n</T>", "<T><MEMO></MEMO></T>"},
        {"<T><NUM>\r\n<MEMO>x\r\n</T>", "<T><NUM></NUM><MEMO>x</MEMO></T>"},
        {"<A><B></B><C/></A>", "<A><B></B><C/></A>"},
        {"<?xml version=\"1.0\"?><A>1</A>", "<?xml version=\"1.0\"?><A>1</A>"},
        {"<A>x\ty\nz</A>", "<A>xyz</A>"},
        {"<A x=\"1\">v</A>", "<A x=\"1\">v</A>"},       // the element name decides, not its attributes
        {"<A x=\"1\">v<B>w</B></A>", "<A x=\"1\">v</A><B>w</B></A>"},
        {"<A>AT&T<B>", "<A>AT&T</A><B></B>"},         // content copied unchanged
        {"<A", "<A></A>"},
    };
    // Each case compares the whole output string, so any added or missing whitespace fails.
    for (const auto& c : cases) EXPECT_EQ(TCustomOFReader::CloseTags(c.In), c.Out) << c.In;
}

TEST_F(OFReaderTest, TextEncodings) {
    // A minimal file with no header, only the tags needed to hold one transaction with the given
    // memo.
    auto file = [](const std::string& memo) {
        return "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST><STMTTRN><MEMO>" + memo +
               "\r\n</STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>";
    };
    // The same file as UTF-16 little-endian, each char16_t written low byte first.
    std::string utf16;
    for (char16_t c : u"<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST><STMTTRN><MEMO>Dep\u00F3sito \u20AC\r\n"
                      u"</STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>") {
        // Stops at the literal's terminating zero so it is not written into the file.
        if (!c) break;
        utf16 += char(c & 0xFF);
        utf16 += char(c >> 8);
    }
    struct Case {
        const char* Name;
        std::string Bytes;
    };
    // The expected Historic is the same UTF-8 text for every case. Two cases start with a
    // byte-order mark. The last case has no mark and its bytes are not valid UTF-8, so it only
    // matches if read as Windows-1252.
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

// The reader first reads a good file. It is then pointed in turn at a stray end tag, an amount
// that does not read, and a file that does not exist. Each Execute must throw while the fields
// from the good read stay as they were.
TEST_F(OFReaderTest, FailuresKeepThePreviousResult) {
    auto r = TCustomOFReader::CreateFromFile(Write("good.ofx", BankFile(false)));
    r->Execute();
    // </NADA> matches no open element.
    const std::string strayEnd = "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKACCTFROM><BANKID>999</NADA></OFX>";
    const std::string badAmount = "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKACCTFROM><BANKID>999\r\n</BANKACCTFROM>"
                                  "<BANKTRANLIST><STMTTRN><TRNAMT>x</STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS>"
                                  "</BANKMSGSRSV1></OFX>";
    // missing.ofx is never written, so this case fails at opening the file.
    for (const std::string& path : {Write("bad.ofx", strayEnd), Write("amount.ofx", badAmount),
                                    (FDir / "missing.ofx").string()}) {
        r->SetFilename(path);
        EXPECT_THROW(r->Execute(), Exception) << path;
        EXPECT_EQ(r->BankId(), "0341");
        EXPECT_EQ(r->Items().size(), 2u);
        EXPECT_EQ(r->Statements().size(), 1u);
    }
}

TEST_F(OFReaderTest, MissingElementsReadEmpty) {
    // An ampersand of a memo is kept as written; absent leaves read as empty text, 0 and date 0.
    auto r = Read("sparse.ofx", "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST><STMTTRN><MEMO>M&M\r\n"
                                "</STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>");
    // No BANKACCTFROM is present, so BankId reads empty.
    EXPECT_EQ(r->BankId(), "");
    EXPECT_EQ(double(r->InitialDate()), 0.0);
    ASSERT_EQ(r->Items().size(), 1u);
    EXPECT_EQ(r->Items()[0].Historic, "M&M");
    EXPECT_EQ(r->Items()[0].Value.Raw, 0);
    EXPECT_EQ(double(r->Items()[0].Date), 0.0);

    // A file with only a signon has no statement, so nothing is read and AccountId stays empty.
    auto empty = Read("other.ofx", "<OFX><SIGNONMSGSRSV1></SIGNONMSGSRSV1></OFX>");
    EXPECT_TRUE(empty->Items().empty());
    EXPECT_EQ(empty->AccountId(), "");
}
