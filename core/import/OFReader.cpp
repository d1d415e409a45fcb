#include "import/OFReader.hpp"

#include <filesystem>

#include "dataobjects/KvException.hpp"
#include "import/OFCReader.hpp"
#include "import/OFXReader.hpp"
#include "import/TextReader.hpp"
#include "import/XmlBinding.hpp"
#include "services/KvDateUtils.hpp"
#include "services/KvFormatSettings.hpp"
#include "services/KvNumberFormat.hpp"
#include "services/KvStrings.hpp"

namespace kv {

std::unique_ptr<TCustomOFReader> TCustomOFReader::CreateFromFile(const std::string& AFilename) {
    std::string ext = LowerCase(std::filesystem::path(AFilename).extension().string());
    std::unique_ptr<TCustomOFReader> reader;
    if (ext == ".ofc") reader = std::make_unique<TOFCReader>();
    else if (ext == ".ofx") reader = std::make_unique<TOFXReader>();
    else throw Exception("O formato do arquivo é inválido");
    reader->SetFilename(AFilename);
    return reader;
}

std::string TCustomOFReader::GetUtilText(const std::string& AFile) {
    std::string bytes = ReadFileBytes(AFile);
    std::string text;
    if (auto bom = DetectBOM(bytes))
        text = DecodeToUtf8(std::string_view(bytes).substr(bom->Length), bom->Encoding);
    else if (IsValidUtf8(bytes))
        text = std::move(bytes);
    else
        text = DecodeToUtf8(bytes, TTextEncoding::teANSI);
    size_t first = text.find('<');
    if (first == std::string::npos) return {};
    // Lines joined with CR LF, whatever ended them in the file.
    std::string out;
    out.reserve(text.size() - first + text.size() / 16);
    for (size_t i = first; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::string TCustomOFReader::AdapterToXMLPattern(const std::string& AFile) { return CloseTags(GetUtilText(AFile)); }

std::string TCustomOFReader::CloseTags(std::string_view t) {
    enum { liNone, liOpen, liClose, liContent } last = liNone;
    std::string out;
    out.reserve(t.size() + t.size() / 4);
    std::string_view lastName;
    size_t i = t.find('<');
    while (i < t.size()) {
        ++i; // the '<'
        bool closing = i < t.size() && t[i] == '/';
        if (closing) ++i;
        size_t gt = std::min(t.find('>', i), t.size());
        std::string_view tag = t.substr(i, gt - i);
        // The element name without attributes: an end tag carries only that.
        std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n"));
        // Content after an opening tag that another tag follows: an SGML leaf without end tag.
        if (last == liContent && (!closing || name != lastName)) {
            out += "</";
            out += lastName;
            out += '>';
        }
        out += closing ? "</" : "<";
        out += tag;
        out += '>';
        lastName = name;
        i = gt < t.size() ? gt + 1 : gt;
        while (i < t.size() && t[i] == ' ') ++i;

        size_t lt = std::min(t.find('<', i), t.size());
        size_t contentStart = out.size();
        for (size_t k = i; k < lt; ++k)
            if (t[k] != '\t' && t[k] != '\n' && t[k] != '\r') out += t[k];
        // Trimmed of blanks and control characters at both ends.
        size_t b = contentStart;
        while (b < out.size() && static_cast<unsigned char>(out[b]) <= ' ') ++b;
        size_t e = out.size();
        while (e > b && static_cast<unsigned char>(out[e - 1]) <= ' ') --e;
        out.erase(e);
        out.erase(contentStart, b - contentStart);
        if (out.size() > contentStart) last = liContent;
        else last = closing ? liClose : liOpen;
        i = lt;
    }
    return out;
}

namespace {

// An integer of the whole text, else 0.
int IntOrZero(std::string_view s) {
    auto v = TryStrToInt64(s);
    return v && *v >= INT32_MIN && *v <= INT32_MAX ? int(*v) : 0;
}

// Statement amounts: '.' decimal, no thousands separator.
const TFormatSettings& StatementNumbers() {
    static const TFormatSettings fs = [] {
        TFormatSettings f = TFormatSettings::Brazil();
        f.DecimalSeparator = '.';
        f.ThousandSeparator = ',';
        return f;
    }();
    return fs;
}

} // namespace

TDate TCustomOFReader::OFDateToDate(std::string_view text) {
    auto part = [&](size_t from, size_t n) { return from < text.size() ? text.substr(from, n) : std::string_view(); };
    auto d = TryEncodeDate(IntOrZero(part(0, 4)), IntOrZero(part(4, 2)), IntOrZero(part(6, 2)));
    return TDate(d.value_or(0.0));
}

Currency TCustomOFReader::OFCurrToCurr(std::string_view text) {
    return TryStrToCurr(text, StatementNumbers()).value_or(Currency());
}

namespace xmlbind {
void LoadDocument(pugi::xml_document& doc, const std::string& text) {
    pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r)
        throw Exception(std::string("XML inválido: ") + r.description() + " (posição " + std::to_string(r.offset) + ")");
}
} // namespace xmlbind

} // namespace kv
