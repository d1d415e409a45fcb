#include "import/CSVReader.hpp"

#include <cstdio>
#include <cstring>
#include <typeinfo>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/KvException.hpp"

namespace kv {

namespace {

// Readable bytes past the end of the read buffer's content, so that the block
// scan may load whole blocks there; what it finds past the end is ignored.
constexpr size_t kScanSlack = 64;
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
    : FBufferReadFromStream_Capacity(ABufferReadFromStreamCapacityInChars > 0 ? size_t(ABufferReadFromStreamCapacityInChars) : 65536) {
    // The longest UTF-8 character must fit whole.
    FBufferReadFromStream.resize(std::max<size_t>(FBufferReadFromStream_Capacity, 4) + kScanSlack);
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
    FRunLength = 0;
    FPlainHooks = typeid(*this) == typeid(TCsvFileReader) || typeid(*this) == typeid(TCsvStringReader);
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
    for (uint32_t c = 128; c < 256; ++c) FCharClass[c] = ccInvalid;
    FRunTakesUtf8 = !FASCIIonly && FFieldSeparatorChar < 0x80 && FQuoteChar < 0x80;
    // The separator (unquoted), the quote (quoted) and DEL in ASCII mode; 0 is
    // a control anyway. Stopping early is safe: the byte loop decides.
    auto byte = [](uint32_t c) { return char(c < 0x80 ? c : 0); };
    FStopsNotQuoted[0] = byte(FFieldSeparatorChar);
    FStopsQuoted[0] = byte(FQuoteChar);
    FStopsNotQuoted[1] = FStopsQuoted[1] = byte(FASCIIonly ? 127 : 0);

    FScanFields = FFieldSeparatorChar < 0x80 && FQuoteChar < 0x80;
    // Without ASCII mode the separator stands in for DEL, which is plain data then.
    FScanStops[0] = byte(FFieldSeparatorChar);
    FScanStops[1] = byte(FQuoteChar);
    FScanStops[2] = FASCIIonly ? char(127) : FScanStops[0];
    for (unsigned c = 0; c < 256; ++c)
        FScanStop[c] = c < 32 || c >= 0x80 || c == uint8_t(FScanStops[0]) || c == uint8_t(FScanStops[1]) ||
                       c == uint8_t(FScanStops[2]);
}

// Keeps the unread bytes, appends what the source gives; false when it gives nothing.
bool TCsvReader::Refill() {
    if (!FCSVTextReader) return false;
    char* buf = FBufferReadFromStream.data();
    size_t keep = FBufferReadFromStream_ContentLength - FBufferReadFromStream_NextCharIndex;
    std::memmove(buf, buf + FBufferReadFromStream_NextCharIndex, keep);
    FBufferReadFromStream_NextCharIndex = 0;
    size_t n = FCSVTextReader->Read(buf + keep, FBufferReadFromStream.size() - kScanSlack - keep);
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

// A value whose record is past its first line and whose whole value is still in the
// read buffer: one copy, into the field's string, whose capacity stays.
inline __attribute__((always_inline)) void TCsvReader::EndField() {
    if (FFieldCount_AutoDetect_InProgress || FReadingHeader || !FBuffer_FieldValue.empty() ||
        FIndexOfLastProcessedField >= FieldCount() - 1) {
        EndFieldInGeneral();
        return;
    }
    size_t length = FRunLength;
    FRunLength = 0;
    FFields[size_t(++FIndexOfLastProcessedField)]->Value.assign(FRun, length);
}

void TCsvReader::DoEndOfField() { EndField(); }

void TCsvReader::EndFieldInGeneral() {
    if (FFieldCount_AutoDetect_InProgress) SetFieldCount(FieldCount() + 1);
    if (FIndexOfLastProcessedField >= FieldCount() - 1) FailParse("Número de colunas está incorreto.");
    ++FIndexOfLastProcessedField;
    TCsvField& f = *FFields[size_t(FIndexOfLastProcessedField)];
    // Swapped, not copied: the field's old string becomes the next value buffer.
    FBuffer_FieldValue.append(FRun, FRunLength);
    FRunLength = 0;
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

// The machine's transitions for plain fields, taken straight on the read
// buffer: a value runs to the next byte the scan stops at, and only the cases
// written here are decided here. Anything else returns with the state and the
// position the machine would have reached, and the machine takes one event.
void TCsvReader::ScanFields() {
    // One bit for each of the 64 bytes at p that the scan stops at.
#ifdef __SSE2__
    // Controls and non-ASCII bytes are both below 32 in a signed compare.
    const __m128i sep = _mm_set1_epi8(FScanStops[0]), quote = _mm_set1_epi8(FScanStops[1]),
                  del = _mm_set1_epi8(FScanStops[2]), below32 = _mm_set1_epi8(32);
    auto stops16 = [&](const char* p) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, below32), _mm_cmpeq_epi8(v, sep)),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, del)));
        return uint64_t(uint32_t(_mm_movemask_epi8(m)));
    };
    auto stops64 = [&](const char* p) {
        return stops16(p) | stops16(p + 16) << 16 | stops16(p + 32) << 32 | stops16(p + 48) << 48;
    };
#else
    auto stops64 = [&](const char* p) {
        uint64_t m = 0;
        for (unsigned k = 0; k < 64; ++k) m |= uint64_t(FScanStop[uint8_t(p[k])]) << k;
        return m;
    };
#endif

    const char* buf = FBufferReadFromStream.data();
    const char* end = buf + FBufferReadFromStream_ContentLength;
    const char* p = buf + FBufferReadFromStream_NextCharIndex;
    TCSVParserState state = FParserState;

    // The stops of the 64 bytes from block, kept while the scan stays there;
    // stops past the end of the content are ignored.
    const char* block = end;
    uint64_t blockStops = 0;
    auto findStop = [&](const char* from) __attribute__((always_inline)) {
        if (from >= end) return end;
        if (from < block || from - block >= 64) {
            block = from;
            blockStops = stops64(from);
        }
        uint64_t m = blockStops & (~uint64_t(0) << (from - block));
        while (!m) {
            block += 64;
            if (block >= end) return end;
            m = blockStops = stops64(block);
        }
        const char* q = block + __builtin_ctzll(m);
        return q < end ? q : end;
    };
    // Past the whole, valid UTF-8 character at p when it is plain data, else nullptr.
    auto skipUtf8 = [&](const char* p) -> const char* {
        size_t len = SequenceLength(uint8_t(*p));
        if (FASCIIonly || !len || size_t(end - p) < len ||
            DecodeSequence(reinterpret_cast<const unsigned char*>(p), len) == kBadSequence)
            return nullptr;
        return p + len;
    };
    auto classOf = [&](const char* p) { return FCharClass[uint8_t(*p)]; };
    // The hooks of this class are called directly, to be inlined.
    auto endOfField = [this] { FPlainHooks ? EndField() : DoEndOfField(); };
    // The machine sees the members; the hooks see neither.
    auto save = [&] {
        FBufferReadFromStream_NextCharIndex = size_t(p - buf);
        FParserState = state;
    };
    // The end of a run from q: the first byte that it does not take, or end. Both
    // runs take valid UTF-8; quoted ones take separators and line ends, unquoted
    // ones take quotes. cls is the class of the byte at the end.
    auto scanRun = [&](const char* q, bool quoted, TCharClass& cls) __attribute__((always_inline)) {
        for (;;) {
            q = findStop(q);
            if (q == end) return q;
            cls = classOf(q);
            if (quoted ? cls == ccSeparator || cls == ccCR || cls == ccLF : cls == ccQuote) {
                ++q;
            } else if (const char* next = cls == ccInvalid ? skipUtf8(q) : nullptr) {
                q = next;
            } else {
                return q;
            }
        }
    };
    // The value is the field buffer and then [start, valueEnd); the byte at stop,
    // a separator or a line end, closes it. False, with nothing done, for any
    // other byte. The hooks see no position or state: save() waits for the line end.
    auto closeField = [&](const char* start, const char* valueEnd, const char* stop) __attribute__((always_inline)) {
        TCharClass cls = classOf(stop);
        if (cls != ccSeparator && cls != ccCR && cls != ccLF) return false;
        FRun = start;
        FRunLength = size_t(valueEnd - start);
        p = stop + 1;
        state = cls == ccSeparator ? psChkBegOfField : cls == ccCR ? psChkAfterCR : psChkBegOfRecord;
        endOfField();
        if (cls != ccSeparator) {
            save();
            FPlainHooks ? TCsvReader::DoEndOfLine() : DoEndOfLine();
        }
        return true;
    };

    while (!FFlag_ExitMainLoop) {
        if (p >= end) {
            save();
            if (!Refill()) return;
            buf = FBufferReadFromStream.data();
            end = buf + FBufferReadFromStream_ContentLength;
            p = buf + FBufferReadFromStream_NextCharIndex;
            block = end;
        }
        TCharClass cls = ccNul;
        switch (state) {
        case psChkBegOfRecord:
        case psChkAfterCR:
        case psChkBegOfField: {
            // Unquoted values closed by a separator, the bulk of most files.
            for (;;) {
                if (classOf(p) != ccData) break;
                const char* q = findStop(p + 1);
                if (q == end || classOf(q) != ccSeparator) break;
                FRun = p;
                FRunLength = size_t(q - p);
                p = q + 1;
                state = psChkBegOfField;
                FPlainHooks ? EndField() : DoEndOfField();
                if (p == end) break;
            }
            if (p == end) break;
            cls = classOf(p);
            if (cls == ccQuote && FUseFieldQuoting) {
                // Closing quote, then separator or line end: the value is taken whole.
                const char* q = scanRun(p + 1, true, cls);
                if (q + 1 < end && cls == ccQuote && closeField(p + 1, q, q + 1)) break;
                ++p;
                state = psQuoted;
            } else if (cls == ccData || cls == ccQuote || (cls == ccInvalid && skipUtf8(p))) {
                const char* q = scanRun(p, false, cls);
                if (!(q < end && closeField(p, q, q))) state = psNotQuoted;
            } else if (cls == ccLF && state == psChkAfterCR) {
                ++p; // the line feed of a CR LF pair
                state = psChkBegOfRecord;
            } else if (!((cls == ccSeparator || state == psChkBegOfField) && closeField(p, p, p))) {
                save();
                return; // empty lines, controls, the end
            }
            break;
        }
        case psNotQuoted:
        case psQuoted: {
            const bool quoted = state == psQuoted;
            const char* q = scanRun(p, quoted, cls);
            if (q < end && !quoted && closeField(p, q, q)) break;
            FBuffer_FieldValue.append(p, size_t(q - p));
            p = q;
            if (q == end) break;
            if (!(quoted && cls == ccQuote)) {
                save();
                return;
            }
            ++p;
            state = psChkIntrnQuote;
            break;
        }
        case psChkIntrnQuote: {
            if (classOf(p) == ccQuote) {
                FBuffer_FieldValue += *p++; // a doubled quote is one quote of the value
                state = psQuoted;
            } else if (!closeField(p, p, p)) {
                save();
                return;
            }
            break;
        }
        }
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
        if (FScanFields) {
            ScanFields();
            if (FFlag_ExitMainLoop) break;
        }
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
