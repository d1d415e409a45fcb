#pragma once
// Forward-only streaming reader of delimited text: one record at a time into
// a reused list of fields, parsed by a six-state machine over a fixed buffer.
// Plain fields go through a block scan that takes the machine's transitions
// for them; anything else is left to the machine, one event at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "import/TextReader.hpp"

namespace kv {

class TCsvField {
public:
    std::string Value;
    std::string name; // the header text of the column
};

class TCsvReader {
public:
    enum TCSVParserState { psChkBegOfRecord, psChkBegOfField, psNotQuoted, psQuoted, psChkIntrnQuote, psChkAfterCR };
    enum TCSVParserEvent { peDataChar, peQuote, peFieldSeparator, peCR, peLF, peEof };
    using TNotifyEvent = std::function<void(TCsvReader* Sender)>;

    // A read buffer of that many characters; 64 KiB when 0 or less.
    explicit TCsvReader(int ABufferReadFromStreamCapacityInChars = 0);
    virtual ~TCsvReader();
    TCsvReader(const TCsvReader&) = delete;
    TCsvReader& operator=(const TCsvReader&) = delete;

    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    void Next();

    bool Active() const { return FActive; }
    void SetActive(bool Value);
    bool HeaderPresent() const { return FHeaderPresent; }
    void SetHeaderPresent(bool Value);
    bool FieldCount_AutoDetect() const { return FFieldCount_AutoDetect; }
    void SetFieldCount_AutoDetect(bool Value);
    int FieldCount() const { return int(FFields.size()); }
    void SetFieldCount(int Value);
    int FieldSeparatorCharCode() const { return int(FFieldSeparatorChar); }
    void SetFieldSeparatorCharCode(int Value);
    int QuoteCharCode() const { return int(FQuoteChar); }
    void SetQuoteCharCode(int Value);
    bool UseFieldQuoting() const { return FUseFieldQuoting; }
    void SetUseFieldQuoting(bool Value);
    bool IgnoreEmptyLines() const { return FIgnoreEmptyLines; }
    void SetIgnoreEmptyLines(bool Value);
    bool ASCIIonly() const { return FASCIIonly; }
    void SetASCIIonly(bool Value);
    bool IgnoreSpecialCharacters() const { return FIgnoreSpecialCharacters; }
    void SetIgnoreSpecialCharacters(bool Value);

    bool Bof() const { return FBof; }
    bool Eof() const { return FEof; }
    // The header counts as a record.
    int RecordCountProcessedSoFar() const { return FIndexOfLastProcessedRecord + 1; }
    // Throws std::out_of_range for an index outside 0..FieldCount-1.
    TCsvField& GetFields(int Index) { return *FFields.at(size_t(Index)); }
    const TCsvField& GetFields(int Index) const { return *FFields.at(size_t(Index)); }

    const TNotifyEvent& OnFieldCountAutoDetectComplete() const { return FOnFieldCountAutoDetectComplete; }
    void SetOnFieldCountAutoDetectComplete(TNotifyEvent Value) { FOnFieldCountAutoDetectComplete = std::move(Value); }

protected:
    virtual std::unique_ptr<TTextReader> CreateDataSourceReader() = 0;
    virtual void DoEndOfField();
    virtual void DoEndOfLine();
    virtual bool AllowFieldCountChangeEvenInOpenState();
    virtual void OnFieldCountAutoDetectCompleted();

    // "Leitor de CSV: " CR text.
    [[noreturn]] static void Fail(const std::string& text);
    // Fails with the state message when active.
    void CheckInactive(const char* what) const;

private:
    // Character classes of the ASCII range, fixed at opening from the settings.
    enum TCharClass : uint8_t { ccData, ccQuote, ccSeparator, ccCR, ccLF, ccNul, ccInvalid };

    void DoOpen();
    void ParseRecord();
    void ScanFields();
    void EndField();
    void EndFieldInGeneral();
    TCSVParserEvent NextEvent();
    void AppendRun();
    bool Refill();
    void AddChar() { FBuffer_FieldValue.append(FCurChar, FCurCharLen); }
    void QuoteStart();
    void EndOfFile();
    void FailBadValue();
    [[noreturn]] void FailParse(const std::string& text) const;
    [[noreturn]] void FailInvalidChar(uint32_t code) const;
    void BuildCharClasses();

    bool FActive = false;
    std::vector<std::unique_ptr<TCsvField>> FFields;
    std::unique_ptr<TTextReader> FCSVTextReader;
    bool FBof = false;
    bool FEof = false;
    bool FHeaderPresent = false;
    bool FReadingHeader = false;
    bool FFlag_ExitMainLoop = false;
    int FIndexOfLastProcessedField = -1;
    int FIndexOfLastProcessedRecord = -1;
    std::string FBuffer_FieldValue; // reused for every field; its capacity stays
    // The end of the value being closed, still in the read buffer: ScanFields
    // copies it once, into the field.
    const char* FRun = "";
    size_t FRunLength = 0;
    TCSVParserState FParserState = psChkBegOfRecord;
    const char* FCurChar = nullptr; // the character being classified, as UTF-8 in the read buffer
    size_t FCurCharLen = 0;
    bool FIgnoreSpecialCharacters = false;
    bool FUseFieldQuoting = true;
    bool FIgnoreEmptyLines = false;
    bool FFieldCount_AutoDetect = true;
    bool FFieldCount_AutoDetect_InProgress = false;
    uint32_t FFieldSeparatorChar = ',';
    uint32_t FQuoteChar = '"';
    bool FASCIIonly = false;
    TNotifyEvent FOnFieldCountAutoDetectComplete;
    std::vector<char> FBufferReadFromStream;
    size_t FBufferReadFromStream_Capacity;
    size_t FBufferReadFromStream_ContentLength = 0;
    size_t FBufferReadFromStream_NextCharIndex = 0;
    // Non-ASCII bytes are ccInvalid here: their characters are decoded apart.
    TCharClass FCharClass[256] = {};
    // Characters that only extend the value in the unquoted and quoted states.
    bool FRunNotQuoted[256] = {};
    bool FRunQuoted[256] = {};
    bool FRunTakesUtf8 = false;
    // Printable ASCII bytes that may end a run, for the block scan.
    char FStopsNotQuoted[2] = {};
    char FStopsQuoted[2] = {};
    // ScanFields needs an ASCII separator and quote; it stops at controls,
    // non-ASCII bytes, the separator, the quote and DEL in ASCII mode.
    bool FScanFields = false;
    // The object is one of the two readers below, whose hooks are this class's.
    bool FPlainHooks = false;
    char FScanStops[3] = {};
    bool FScanStop[256] = {};
};

class TCsvFileReader : public TCsvReader {
public:
    enum TStreamReaderConstructorKind { srckFile, srckFileBOM, srckFileEncodingBOMBuffsize };

    using TCsvReader::TCsvReader;

    // UTF-8 (a UTF-8 byte-order mark is skipped).
    void SetFile(const std::string& AFileName);
    // With ADetectBOM a byte-order mark chooses UTF-8 or UTF-16.
    void SetFile(const std::string& AFileName, bool ADetectBOM);
    // An absent encoding is UTF-8; a buffer size of 0 is the default block.
    void SetFile(const std::string& AFileName, std::optional<TTextEncoding> AEncoding, bool ADetectBOM,
                 int AStreamReaderInternBufferSize);

    const std::string& FileName() const { return FFileName; }
    std::optional<TTextEncoding> StreamReader_Encoding() const { return FStreamReader_Encoding; }
    bool StreamReader_DetectBOM() const { return FStreamReader_DetectBOM; }
    int StreamReader_InternBufferSize() const { return FStreamReader_InternBufferSize; }
    TStreamReaderConstructorKind StreamReader_ConstructorKind() const { return FStreamReader_ConstructorKind; }

protected:
    std::unique_ptr<TTextReader> CreateDataSourceReader() override;

private:
    std::string FFileName;
    std::optional<TTextEncoding> FStreamReader_Encoding;
    bool FStreamReader_DetectBOM = false;
    int FStreamReader_InternBufferSize = 0;
    TStreamReaderConstructorKind FStreamReader_ConstructorKind = srckFile;
};

class TCsvStringReader : public TCsvReader {
public:
    using TCsvReader::TCsvReader;

    const std::string& DataString() const { return FDataString; }
    void SetDataString(const std::string& Value);

protected:
    std::unique_ptr<TTextReader> CreateDataSourceReader() override;

private:
    std::string FDataString;
};

} // namespace kv
