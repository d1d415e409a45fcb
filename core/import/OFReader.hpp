#pragma once
// Bank and credit-card statements (OFX, OFC) read into one flat result.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataobjects/KvTypes.hpp"

namespace kv {

// One transaction; Value is negative for debits, as the file gives it.
struct TOFItem {
    TDate Date;
    Currency Value;
    std::string Historic;
    std::string Num;
};

class TCustomOFReader {
public:
    virtual ~TCustomOFReader() = default;

    // A reader chosen by the extension (".ofx", ".ofc", any case); nothing is read yet.
    // Any other extension: kv::Exception "O formato do arquivo é inválido".
    static std::unique_ptr<TCustomOFReader> CreateFromFile(const std::string& AFilename);

    // Reads Filename into the result. A file that cannot be read or is not
    // well-formed after the tag-closing pass raises kv::Exception and leaves the
    // result as it was.
    virtual void Execute() = 0;

    const std::vector<TOFItem>& Items() const { return fItems; }
    TDate InitialDate() const { return fInitialDate; }
    TDate FinalDate() const { return fFinalDate; }
    Currency FinalBalance() const { return fFinalBalance; }
    TDate BalanceDate() const { return fBalanceDate; }
    const std::string& BankId() const { return fBankId; }
    const std::string& AccountId() const { return fAccountId; }
    const std::string& Filename() const { return fFilename; }
    void SetFilename(const std::string& Value) { fFilename = Value; }

    // The tag-closing pass over decoded text: SGML leaves get their end tags.
    static std::string CloseTags(std::string_view text);
    // yyyyMMdd in the first eight characters, the rest ignored; date 0 when invalid.
    static TDate OFDateToDate(std::string_view text);
    // '.' decimal, no thousands separator; 0 when not such a number.
    static Currency OFCurrToCurr(std::string_view text);

protected:
    // The file's text (byte-order mark, else UTF-8 when valid, else Windows-1252)
    // with CR LF line ends, from its first '<' on.
    static std::string GetUtilText(const std::string& AFile);
    static std::string AdapterToXMLPattern(const std::string& AFile);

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
