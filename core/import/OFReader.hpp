#pragma once
// Bank and credit-card statements (OFX, OFC) read into one flat result.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/KvTypes.hpp"

namespace kv {

// One transaction; Value is negative for debits, as the file gives it.
struct TOFItem {
    TDate Date;
    Currency Value;
    std::string Historic;
    std::string Num;
};

// One statement of a file: account, period, closing balance and transactions.
struct TOFStatement {
    std::string BankId;
    std::string AccountId;
    TDate InitialDate;
    TDate FinalDate;
    Currency FinalBalance;
    TDate BalanceDate;
    std::vector<TOFItem> Items;
};

class TCustomOFReader {
public:
    virtual ~TCustomOFReader() = default;

    // A reader chosen by the extension (".ofx", ".ofc", any case); nothing is read yet.
    // Any other extension: kv::Exception "O formato do arquivo é inválido".
    static std::unique_ptr<TCustomOFReader> CreateFromFile(const std::string& AFilename);

    // Reads Filename into the result. A file that cannot be read, is not
    // well-formed after the tag-closing pass or holds an amount that does not
    // read raises kv::Exception and leaves the result as it was.
    virtual void Execute() = 0;

    // Every statement of the file in order; the properties below are the first one's.
    const std::vector<TOFStatement>& Statements() const { return fStatements; }

    const std::vector<TOFItem>& Items() const { return fItems; }
    TDate InitialDate() const { return fInitialDate; }
    TDate FinalDate() const { return fFinalDate; }
    Currency FinalBalance() const { return fFinalBalance; }
    TDate BalanceDate() const { return fBalanceDate; }
    const std::string& BankId() const { return fBankId; }
    const std::string& AccountId() const { return fAccountId; }
    const std::string& Filename() const { return fFilename; }
    void SetFilename(const std::string& Value) { fFilename = Value; }

    // The tag-closing pass over decoded text: SGML leaves, empty ones included,
    // get their end tags; an end tag first closes what is still open inside its
    // element, and the end of the text closes what is left.
    static std::string CloseTags(std::string_view text);
    // yyyyMMdd in the first eight characters, the rest ignored; date 0 when invalid.
    static TDate OFDateToDate(std::string_view text);
    // '.' decimal, or ',' when there is no '.'; no thousands separator. None
    // when not such a number.
    static std::optional<Currency> OFCurrToCurr(std::string_view text);
    // An amount of the file: empty (or absent) is 0; text that does not read
    // raises an error that names where it stands (a transaction, the balance).
    static Currency ReadAmount(std::string_view text, const std::string& where);
    // "na transação 3 (FITID X1)": where a transaction's value stands, for errors.
    static std::string TransactionPlace(size_t index, const std::string& fitid);

protected:
    // The file's text (byte-order mark, else UTF-8 when valid, else Windows-1252)
    // with CR LF line ends, from its first '<' on.
    static std::string GetUtilText(const std::string& AFile);
    static std::string AdapterToXMLPattern(const std::string& AFile);
    // The result: every statement, and the first one's values in the properties.
    void SetStatements(std::vector<TOFStatement> statements);

    std::vector<TOFStatement> fStatements;
    std::vector<TOFItem> fItems;
    std::string fFilename;
    TDate fFinalDate;
    TDate fInitialDate;
    Currency fFinalBalance;
    TDate fBalanceDate;
    std::string fBankId;
    std::string fAccountId;
};

} // namespace kv
