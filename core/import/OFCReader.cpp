/*
 * Reads an OFC file into exactly one statement. The text is adapted to XML and parsed, the account
 * comes from ACCTFROM, and the period, balance and transactions come from STMTRS; the result is
 * handed to SetStatements.
 */
#include "import/OFCReader.hpp"

#include "import/IOFCReader.hpp"

namespace kv {

void TOFCReader::Execute() {
    pugi::xml_document doc;
    xmlbind::LoadDocument(doc, AdapterToXMLPattern(fFilename));
    ofc::IXMLACCTSTMTType stmt = ofc::GetOFC(doc).ACCTSTMT();
    ofc::IXMLSTMTRSType rs = stmt.STMTRS();

    TOFStatement st;
    st.BankId = stmt.ACCTFROM().BANKID();
    st.AccountId = stmt.ACCTFROM().ACCTID();
    st.InitialDate = OFDateToDate(rs.DTSTART());
    st.FinalDate = OFDateToDate(rs.DTEND());
    st.FinalBalance = ReadAmount(rs.LEDGER(), "no saldo");
    // DTEND stands in for the balance date.
    st.BalanceDate = OFDateToDate(rs.DTEND());
    // An amount error names its transaction by position, taken before the item is appended, and by
    // its FITID.
    for (const auto& t : rs.STMTTRN())
        st.Items.push_back(TOFItem{OFDateToDate(t.DTPOSTED()),
                                   ReadAmount(t.TRNAMT(), TransactionPlace(st.Items.size(), t.FITID())), t.MEMO(),
                                   t.CHKNUM()});
    std::vector<TOFStatement> one;
    one.push_back(std::move(st));
    SetStatements(std::move(one));
}

} // namespace kv
