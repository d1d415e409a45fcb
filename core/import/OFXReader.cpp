/*
 * Reads an OFX file into statements. AdapterToXMLPattern turns the file into XML text,
 * LoadDocument parses it, and the generated ofx views walk the tree. Each transaction response
 * becomes one TOFStatement. SetStatements publishes them only after every one has been read, so a
 * parse or amount error leaves the previous result in place.
 */
#include "import/OFXReader.hpp"

#include "import/IOFXReader.hpp"

namespace kv {

namespace {

// TRNTYPE is not part of the result; FITID only names a transaction in an error.
TOFItem CreateItemFromSTMTTRN(const ofx::IXMLSTMTTRNType& t, size_t index) {
    return TOFItem{TCustomOFReader::OFDateToDate(t.DTPOSTED()),
                   TCustomOFReader::ReadAmount(t.TRNAMT(), TCustomOFReader::TransactionPlace(index, t.FITID())),
                   t.MEMO(), t.CHECKNUM()};
}

// Shared by bank and card statements: period, balance and transactions.
void ReadBody(TOFStatement& st, const ofx::IXMLBANKTRANLISTType& list, const ofx::IXMLLEDGERBALType& bal) {
    st.InitialDate = TCustomOFReader::OFDateToDate(list.DTSTART());
    st.FinalDate = TCustomOFReader::OFDateToDate(list.DTEND());
    st.FinalBalance = TCustomOFReader::ReadAmount(bal.BALAMT(), "no saldo");
    st.BalanceDate = TCustomOFReader::OFDateToDate(bal.DTASOF());
    // The index is the count of items already read in this statement, so the numbering starts
    // again in each statement.
    for (const auto& t : list.STMTTRN()) st.Items.push_back(CreateItemFromSTMTTRN(t, st.Items.size()));
}

} // namespace

void TOFXReader::Execute() {
    pugi::xml_document doc;
    xmlbind::LoadDocument(doc, AdapterToXMLPattern(fFilename));
    ofx::IXMLOFXType root = ofx::GetOFX(doc);
    std::vector<TOFStatement> statements;
    auto bank = root.BANKMSGSRSV1().STMTTRNRS();
    // Any bank response makes this a bank file, and card responses are then ignored. A file with
    // neither ends with no statements.
    if (bank.begin() != bank.end()) {
        for (const auto& trn : bank) {
            ofx::IXMLSTMTRSType rs = trn.STMTRS();
            TOFStatement& st = statements.emplace_back();
            st.BankId = rs.BANKACCTFROM().BANKID();
            st.AccountId = rs.BANKACCTFROM().ACCTID();
            ReadBody(st, rs.BANKTRANLIST(), rs.LEDGERBAL());
        }
    } else {
        for (const auto& trn : root.CREDITCARDMSGSRSV1().CCSTMTTRNRS()) {
            ofx::IXMLCCSTMTRSType rs = trn.CCSTMTRS();
            TOFStatement& st = statements.emplace_back();
            st.AccountId = rs.CCACCTFROM().ACCTID();
            ReadBody(st, rs.BANKTRANLIST(), rs.LEDGERBAL());
        }
    }
    SetStatements(std::move(statements));
}

} // namespace kv
