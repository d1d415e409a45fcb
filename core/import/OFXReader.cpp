#include "import/OFXReader.hpp"

#include "import/IOFXReader.hpp"

namespace kv {

namespace {

// TRNTYPE and FITID are not part of the result.
TOFItem CreateItemFromSTMTTRN(const ofx::IXMLSTMTTRNType& t) {
    return TOFItem{TCustomOFReader::OFDateToDate(t.DTPOSTED()), TCustomOFReader::OFCurrToCurr(t.TRNAMT()), t.MEMO(),
                   t.CHECKNUM()};
}

} // namespace

void TOFXReader::Execute() {
    pugi::xml_document doc;
    xmlbind::LoadDocument(doc, AdapterToXMLPattern(fFilename));
    ofx::IXMLOFXType root = ofx::GetOFX(doc);

    // Shared by bank and card statements: period, balance and transactions.
    auto readBody = [this](const ofx::IXMLBANKTRANLISTType& list, const ofx::IXMLLEDGERBALType& bal) {
        fInitialDate = OFDateToDate(list.DTSTART());
        fFinalDate = OFDateToDate(list.DTEND());
        fFinalBalance = OFCurrToCurr(bal.BALAMT());
        fBalanceDate = OFDateToDate(bal.DTASOF());
        std::vector<TOFItem> items;
        for (const auto& t : list.STMTTRN()) items.push_back(CreateItemFromSTMTTRN(t));
        fItems = std::move(items);
    };
    auto doBankOFX = [&](const ofx::IXMLSTMTRSType& rs) {
        fBankId = rs.BANKACCTFROM().BANKID();
        fAccountId = rs.BANKACCTFROM().ACCTID();
        readBody(rs.BANKTRANLIST(), rs.LEDGERBAL());
    };
    auto doCreditCardOFX = [&](const ofx::IXMLCCSTMTRSType& rs) {
        fAccountId = rs.CCACCTFROM().ACCTID();
        readBody(rs.BANKTRANLIST(), rs.LEDGERBAL());
    };

    auto bank = root.BANKMSGSRSV1().STMTTRNRS();
    if (bank.begin() != bank.end()) {
        for (const auto& st : bank) doBankOFX(st.STMTRS());
        return;
    }
    for (const auto& st : root.CREDITCARDMSGSRSV1().CCSTMTTRNRS()) doCreditCardOFX(st.CCSTMTRS());
}

} // namespace kv
