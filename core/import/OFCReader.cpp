#include "import/OFCReader.hpp"

#include "import/IOFCReader.hpp"

namespace kv {

void TOFCReader::Execute() {
    pugi::xml_document doc;
    xmlbind::LoadDocument(doc, AdapterToXMLPattern(fFilename));
    ofc::IXMLACCTSTMTType stmt = ofc::GetOFC(doc).ACCTSTMT();
    ofc::IXMLSTMTRSType rs = stmt.STMTRS();

    fBankId = stmt.ACCTFROM().BANKID();
    fAccountId = stmt.ACCTFROM().ACCTID();
    fInitialDate = OFDateToDate(rs.DTSTART());
    fFinalDate = OFDateToDate(rs.DTEND());
    fFinalBalance = OFCurrToCurr(rs.LEDGER());
    fBalanceDate = OFDateToDate(rs.DTEND());
    std::vector<TOFItem> items;
    for (const auto& t : rs.STMTTRN())
        items.push_back(TOFItem{OFDateToDate(t.DTPOSTED()), OFCurrToCurr(t.TRNAMT()), t.MEMO(), t.CHKNUM()});
    fItems = std::move(items);
}

} // namespace kv
