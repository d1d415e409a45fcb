#include "import/CSVReader.hpp"

#include <cstdio>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/KvException.hpp"

namespace kv {

namespace {

constexpr const char* kNotWhileActive = "\rOperação não permitida no estado ativo";
constexpr uint32_t kBadSequence = 0xFFFFFFFF;

// Length of the UTF-8 sequence a lead byte announces; 0 for a byte that cannot lead.
size_t SequenceLength(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// The code point of a whole sequence, refusing overlong forms, surrogates and
// values above U+10FFFF.
uint32_t DecodeSequence(const unsigned char* p, size_t len) {
    uint32_t cp = p[0] & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80) return kBadSequence;
        cp = cp << 6 | (p[k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return kBadSequence;
    return cp;
}

} // namespace

TCsvReader::TCsvReader(int ABufferReadFromStreamCapacityInChars)
    : FBufferReadFromStream_Capacity(ABufferReadFromStreamCapacityInChars > 0 ? size_t(ABufferReadFromStreamCapacityInChars) : 512) {
    // The longest UTF-8 character must fit whole.
    FBufferReadFromStream.resize(std::max<size_t>(FBufferReadFromStream_Capacity, 4));
}

TCsvReader::~TCsvReader() = default;

void TCsvReader::Fail(const std::string& text) { throw Exception("Leitor de CSV: \r" + text); }

void TCsvReader::CheckInactive(const char* what) const {
    if (FActive) Fail(std::string(what) + kNotWhileActive);
}

void TCsvReader::FailParse(const std::string& text) const {
    Fail(text + "\rRegistro #: " + std::to_string(FIndexOfLastProcessedRecord + 2) +
         "; Coluna #: " + std::to_string(FIndexOfLastProcessedField + 2) + " (both start from 1)");
}

void TCsvReader::FailInvalidChar(uint32_t code) const {
    char text[96];
    std::snprintf(text, sizeof text, "Caracter inválido (HexCode = %.8x). Arquivo de entrada é inválido.", unsigned(code));
    FailParse(text);
}

void TCsvReader::FailBadValue() {
    FParserState = psChkBegOfRecord;
    FailParse("Valor da coluna está incorreto");
}

// ---- guarded settings ----

void TCsvReader::SetHeaderPresent(bool Value) {
    if (Value == FHeaderPresent) return;
    CheckInactive("Modifying HeaderPresent input parameter.");
    FHeaderPresent = Value;
}

void TCsvReader::SetFieldCount_AutoDetect(bool Value) {
    if (Value == FFieldCount_AutoDetect) return;
    CheckInactive("Modifying FieldCount_AutoDetect input parameter.");
    FFieldCount_AutoDetect = Value;
}

void TCsvReader::SetFieldCount(int Value) {
    if (Value < 0 || Value == FieldCount()) return;
    if (!AllowFieldCountChangeEvenInOpenState()) CheckInactive("Modifying field count.");
    while (FieldCount() < Value) FFields.push_back(std::make_unique<TCsvField>());
    FFields.resize(size_t(Value));
}

void TCsvReader::SetFieldSeparatorCharCode(int Value) {
    if (uint32_t(Value) == FFieldSeparatorChar) return;
    CheckInactive("Modifying FieldSeparatorCharCode input parameter.");
    FFieldSeparatorChar = uint32_t(Value);
}

void TCsvReader::SetQuoteCharCode(int Value) {
    if (uint32_t(Value) == FQuoteChar) return;
    CheckInactive("Modifying QuoteCharCode input parameter.");
    FQuoteChar = uint32_t(Value);
}

void TCsvReader::SetUseFieldQuoting(bool Value) {
    if (Value == FUseFieldQuoting) return;
    CheckInactive("Modifying UseFieldDblQuoting input parameter.");
    FUseFieldQuoting = Value;
}

void TCsvReader::SetIgnoreEmptyLines(bool Value) {
    if (Value == FIgnoreEmptyLines) return;
    CheckInactive("Modifuing IgnoreEmptyLines input parameter.");
    FIgnoreEmptyLines = Value;
}

void TCsvReader::SetASCIIonly(bool Value) {
    if (Value == FASCIIonly) return;
    CheckInactive("Modifying ASCIIonly input parameter.");
    FASCIIonly = Value;
}

void TCsvReader::SetIgnoreSpecialCharacters(bool Value) {
    if (Value == FIgnoreSpecialCharacters) return;
    CheckInactive("Modifying IgnoreSpecialCharacters input parameter.");
    FIgnoreSpecialCharacters = Value;
}

bool TCsvReader::AllowFieldCountChangeEvenInOpenState() { return FFieldCount_AutoDetect_InProgress; }

void TCsvReader::OnFieldCountAutoDetectCompleted() {
    if (FOnFieldCountAutoDetectComplete) FOnFieldCountAutoDetectComplete(this);
}

// ---- opening, closing, reading ----

void TCsvReader::SetActive(bool Value) {
    if (Value == FActive) return;
    if (!Value) {
        FActive = false;
        FCSVTextReader.reset();
        FReadingHeader = false;
        return;
    }
    FActive = true;
    try {
        DoOpen();
    } catch (...) {
        Close();
        throw;
    }
}

void TCsvReader::DoOpen() {
    FBuffer_FieldValue = std::string();
    FFieldCount_AutoDetect_InProgress = false;
    FCSVTextReader.reset();
    for (auto& f : FFields) {
        f->Value.clear();
        f->name.clear();
    }
    FIndexOfLastProcessedRecord = -1;
    FIndexOfLastProcessedField = -1;
    FBof = false;
    FEof = false;
    FParserState = psChkBegOfRecord;
    FBufferReadFromStream_ContentLength = 0;
    FBufferReadFromStream_NextCharIndex = 0;
    BuildCharClasses();

    FCSVTextReader = CreateDataSourceReader();
    FBof = true;
    FEof = !Refill();
    if (FFieldCount_AutoDetect && !FEof) {
        FFieldCount_AutoDetect_InProgress = true;
        SetFieldCount(0);
    }
    if (FHeaderPresent && !FEof) {
        FReadingHeader = true;
        ParseRecord();
        FReadingHeader = false;
    }
    if (!FEof) Next();
}

void TCsvReader::Next() {
    if (!FActive) Fail("Getting next record.\rOperação não permitida no estado inativo");
    if (FEof) return;
    try {
        ParseRecord();
        FBof = false;
    } catch (...) {
        Close();
        throw;
    }
}

void TCsvReader::BuildCharClasses() {
    for (uint32_t c = 0; c < 128; ++c) {
        TCharClass cls;
        if (c == 0) cls = ccNul;
        else if (c == 13) cls = ccCR;
        else if (c == 10) cls = ccLF;
        else if (c == FFieldSeparatorChar) cls = ccSeparator;
        else if (c == FQuoteChar) cls = ccQuote;
        else if (c >= 32 && !(FASCIIonly && c > 126)) cls = ccData;
        else cls = ccInvalid;
        FCharClass[c] = cls;
        FRunNotQuoted[c] = cls == ccData || cls == ccQuote;
        FRunQuoted[c] = cls == ccData || cls == ccSeparator || cls == ccCR || cls == ccLF;
    }
    FRunTakesUtf8 = !FASCIIonly && FFieldSeparatorChar < 0x80 && FQuoteChar < 0x80;
    // The separator (unquoted), the quote (quoted) and DEL in ASCII mode; 0 is
    // a control anyway. Stopping early is safe: the byte loop decides.
    auto byte = [](uint32_t c) { return char(c < 0x80 ? c : 0); };
    FStopsNotQuoted[0] = byte(FFieldSeparatorChar);
    FStopsQuoted[0] = byte(FQuoteChar);
    FStopsNotQuoted[1] = FStopsQuoted[1] = byte(FASCIIonly ? 127 : 0);
}

// Keeps the unread bytes, appends what the source gives; false when it gives nothing.
bool TCsvReader::Refill() {
    if (!FCSVTextReader) return false;
    char* buf = FBufferReadFromStream.data();
    size_t keep = FBufferReadFromStream_ContentLength - FBufferReadFromStream_NextCharIndex;
    std::memmove(buf, buf + FBufferReadFromStream_NextCharIndex, keep);
    FBufferReadFromStream_NextCharIndex = 0;
    size_t n = FCSVTextReader->Read(buf + keep, FBufferReadFromStream.size() - keep);
    FBufferReadFromStream_ContentLength = keep + n;
    return n > 0;
}

void TCsvReader::AppendRun() {
    const bool quoted = FParserState == psQuoted;
    const bool* run = quoted ? FRunQuoted : FRunNotQuoted;
#ifdef __SSE2__
    // Blocks of 16 bytes none of which can end the run: no control or non-ASCII
    // byte (negative in a signed compare), none of the state's stop bytes.
    const char* stopBytes = quoted ? FStopsQuoted : FStopsNotQuoted;
    const __m128i stops[2] = {_mm_set1_epi8(stopBytes[0]), _mm_set1_epi8(stopBytes[1])};
    const __m128i below32 = _mm_set1_epi8(32);
#endif
    for (;;) {
        const char* buf = FBufferReadFromStream.data();
        size_t start = FBufferReadFromStream_NextCharIndex, i = start, end = FBufferReadFromStream_ContentLength;
        while (i < end) {
#ifdef __SSE2__
            while (end - i >= 16) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + i));
                __m128i m = _mm_or_si128(_mm_cmplt_epi8(v, below32),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, stops[0]), _mm_cmpeq_epi8(v, stops[1])));
                if (int mask = _mm_movemask_epi8(m)) {
                    i += size_t(__builtin_ctz(unsigned(mask)));
                    break;
                }
                i += 16;
            }
            if (i >= end) break;
#endif
            auto b = static_cast<unsigned char>(buf[i]);
            if (run[b]) {
                ++i;
                continue;
            }
            // Whole, valid UTF-8 characters are data too when no setting makes them special.
            if (b < 0x80 || !FRunTakesUtf8) break;
            size_t len = SequenceLength(b);
            if (!len || end - i < len || DecodeSequence(reinterpret_cast<const unsigned char*>(buf + i), len) == kBadSequence)
                break;
            i += len;
        }
        FBuffer_FieldValue.append(buf + start, i - start);
        FBufferReadFromStream_NextCharIndex = i;
        if (i < end || !Refill()) return;
    }
}

TCsvReader::TCSVParserEvent TCsvReader::NextEvent() {
    for (;;) {
        size_t& pos = FBufferReadFromStream_NextCharIndex;
        if (pos >= FBufferReadFromStream_ContentLength && !Refill()) return peEof;
        const char* p = FBufferReadFromStream.data() + pos;
        auto b = static_cast<unsigned char>(*p);
        if (b < 0x80) {
            TCharClass cls = FCharClass[b];
            if (cls == ccNul) return peEof; // left unread: the source ends here for good
            ++pos;
            if (cls == ccInvalid) {
                if (FIgnoreSpecialCharacters) continue;
                FailInvalidChar(b);
            }
            FCurChar = p;
            FCurCharLen = 1;
            switch (cls) {
            case ccCR: return peCR;
            case ccLF: return peLF;
            case ccSeparator: return peFieldSeparator;
            case ccQuote: return peQuote;
            default: return peDataChar;
            }
        }
        size_t len = SequenceLength(b);
        while (len && FBufferReadFromStream_ContentLength - pos < len && Refill()) {}
        p = FBufferReadFromStream.data() + pos;
        uint32_t cp = len && FBufferReadFromStream_ContentLength - pos >= len
                          ? DecodeSequence(reinterpret_cast<const unsigned char*>(p), len)
                          : kBadSequence;
        if (cp == kBadSequence) {
            // Not UTF-8: the byte itself is the invalid character.
            ++pos;
            if (FIgnoreSpecialCharacters) continue;
            FailInvalidChar(b);
        }
        pos += len;
        FCurChar = p;
        FCurCharLen = len;
        if (cp == FFieldSeparatorChar) return peFieldSeparator;
        if (cp == FQuoteChar) return peQuote;
        if (FASCIIonly) {
            if (FIgnoreSpecialCharacters) continue;
            FailInvalidChar(cp);
        }
        return peDataChar;
    }
}

void TCsvReader::QuoteStart() {
    if (FUseFieldQuoting) {
        FParserState = psQuoted;
    } else {
        AddChar();
        FParserState = psNotQuoted;
    }
}

void TCsvReader::ParseRecord() {
    FFlag_ExitMainLoop = false;
    auto line = [this] {
        DoEndOfField();
        DoEndOfLine();
    };
    auto empty = [&] {
        if (!FIgnoreEmptyLines) line();
    };
    while (!FFlag_ExitMainLoop) {
        if (FParserState == psChkBegOfRecord || FParserState == psChkBegOfField || FParserState == psChkAfterCR) {
            // A plain data character here is "add, go to psNotQuoted": the run below takes it.
            size_t pos = FBufferReadFromStream_NextCharIndex;
            if (pos < FBufferReadFromStream_ContentLength) {
                auto b = static_cast<unsigned char>(FBufferReadFromStream[pos]);
                if (b < 0x80 && FCharClass[b] == ccData) FParserState = psNotQuoted;
            }
        }
        if (FParserState == psNotQuoted || FParserState == psQuoted) AppendRun();
        TCSVParserEvent ev = NextEvent();
        switch (FParserState) {
        case psChkBegOfRecord:
        case psChkAfterCR: {
            bool afterCR = FParserState == psChkAfterCR;
            switch (ev) {
            case peDataChar: AddChar(); FParserState = psNotQuoted; break;
            case peQuote: QuoteStart(); break;
            case peFieldSeparator: DoEndOfField(); FParserState = psChkBegOfField; break;
            case peCR: empty(); FParserState = psChkAfterCR; break;
            case peLF:
                // The line feed of a CR LF pair closes nothing.
                if (!afterCR) empty();
                FParserState = psChkBegOfRecord;
                break;
            case peEof: EndOfFile(); FParserState = psChkBegOfRecord; break;
            }
            break;
        }
        case psChkBegOfField:
        case psNotQuoted:
        case psChkIntrnQuote:
            switch (ev) {
            case peDataChar:
                if (FParserState == psChkIntrnQuote) FailBadValue();
                AddChar();
                FParserState = psNotQuoted;
                break;
            case peQuote:
                if (FParserState == psChkBegOfField) QuoteStart();
                else {
                    AddChar(); // a doubled quote inside quotes, or a quote inside an unquoted value
                    FParserState = FParserState == psChkIntrnQuote ? psQuoted : psNotQuoted;
                }
                break;
            case peFieldSeparator: DoEndOfField(); FParserState = psChkBegOfField; break;
            case peCR: line(); FParserState = psChkAfterCR; break;
            case peLF:
            case peEof: line(); FParserState = psChkBegOfRecord; break;
            }
            break;
        case psQuoted:
            switch (ev) {
            case peQuote: FParserState = psChkIntrnQuote; break;
            case peEof: FailBadValue(); break;
            default: AddChar(); break;
            }
            break;
        }
    }
}

void TCsvReader::DoEndOfField() {
    if (FFieldCount_AutoDetect_InProgress) SetFieldCount(FieldCount() + 1);
    if (FIndexOfLastProcessedField >= FieldCount() - 1) FailParse("Número de colunas está incorreto.");
    ++FIndexOfLastProcessedField;
    TCsvField& f = *FFields[size_t(FIndexOfLastProcessedField)];
    // Swapped, not copied: the field's old string becomes the next value buffer.
    std::swap(FReadingHeader ? f.name : f.Value, FBuffer_FieldValue);
    FBuffer_FieldValue.clear();
}

void TCsvReader::DoEndOfLine() {
    if (FIndexOfLastProcessedField + 1 != FieldCount()) FailParse("Número de colunas está incorreto.");
    FIndexOfLastProcessedField = -1;
    ++FIndexOfLastProcessedRecord;
    FFlag_ExitMainLoop = true;
    if (FFieldCount_AutoDetect_InProgress) {
        FFieldCount_AutoDetect_InProgress = false;
        OnFieldCountAutoDetectCompleted();
    }
}

void TCsvReader::EndOfFile() {
    FEof = true;
    FCSVTextReader.reset();
    for (auto& f : FFields) f->Value.clear();
    FFlag_ExitMainLoop = true;
}

// ---- sources ----

void TCsvFileReader::SetFile(const std::string& AFileName) {
    CheckInactive("TCsvFileReader.SetFile.");
    FFileName = AFileName;
    FStreamReader_Encoding.reset();
    FStreamReader_DetectBOM = false;
    FStreamReader_InternBufferSize = 0;
    FStreamReader_ConstructorKind = srckFile;
}

void TCsvFileReader::SetFile(const std::string& AFileName, bool ADetectBOM) {
    CheckInactive("TCsvFileReader.SetFile.");
    FFileName = AFileName;
    FStreamReader_Encoding.reset();
    FStreamReader_DetectBOM = ADetectBOM;
    FStreamReader_InternBufferSize = 0;
    FStreamReader_ConstructorKind = srckFileBOM;
}

void TCsvFileReader::SetFile(const std::string& AFileName, std::optional<TTextEncoding> AEncoding, bool ADetectBOM,
                             int AStreamReaderInternBufferSize) {
    CheckInactive("TCsvFileReader.SetFile.");
    FFileName = AFileName;
    FStreamReader_Encoding = AEncoding;
    FStreamReader_DetectBOM = ADetectBOM;
    FStreamReader_InternBufferSize = AStreamReaderInternBufferSize;
    FStreamReader_ConstructorKind = srckFileEncodingBOMBuffsize;
}

std::unique_ptr<TTextReader> TCsvFileReader::CreateDataSourceReader() {
    switch (FStreamReader_ConstructorKind) {
    case srckFileBOM:
        return std::make_unique<TFileTextReader>(FFileName, std::nullopt, FStreamReader_DetectBOM, 0);
    case srckFileEncodingBOMBuffsize:
        return std::make_unique<TFileTextReader>(FFileName, FStreamReader_Encoding, FStreamReader_DetectBOM,
                                                 size_t(std::max(FStreamReader_InternBufferSize, 0)));
    case srckFile: break;
    }
    return std::make_unique<TFileTextReader>(FFileName, std::nullopt, false, 0);
}

void TCsvStringReader::SetDataString(const std::string& Value) {
    CheckInactive("Modifying input CSV string.");
    FDataString = Value;
}

std::unique_ptr<TTextReader> TCsvStringReader::CreateDataSourceReader() {
    return std::make_unique<TStringTextReader>(FDataString);
}

} // namespace kv
