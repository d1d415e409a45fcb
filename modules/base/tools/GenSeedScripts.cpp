// Build step: the seed scripts of G_ESTADO and G_MUNICIPIO from the reference
// lists of states and municipalities.
//   GenSeedScripts estados.tsv municipios.tsv TESTADO.sql TMUNICIPIO.sql
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TRow = std::vector<std::string>;

// Tab-separated rows after the header line; each row must have four fields.
std::vector<TRow> ReadTsv(const std::string& path) {
    // Opened in binary so that the '\r' of CRLF files is kept in each line and removed on the next
    // step.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<TRow> rows;
    std::string line;
    bool header = true;
    // lineNo counts the header and blank lines too, so an error names the file's real line.
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first line is always dropped as the header, even when it is empty; later empty lines
        // are skipped without the field check.
        if (header || line.empty()) {
            header = false;
            continue;
        }
        TRow row;
        std::stringstream ss(line);
        // A trailing empty field yields nothing: "a\tb\tc\t" gives three fields, so a row with an
        // empty last column fails the four-field check.
        for (std::string field; std::getline(ss, field, '\t');) row.push_back(field);
        if (row.size() != 4) throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": expected 4 fields");
        rows.push_back(row);
    }
    return rows;
}

// An SQL literal of a plain upper-case ASCII name.
std::string Literal(const std::string& text, const std::string& where) {
    std::string r = "'";
    for (char c : text) {
        // Only bytes above 127 and lower-case letters are refused; digits, spaces and punctuation
        // pass, so numeric codes go through here too.
        if (static_cast<unsigned char>(c) > 127 || (c >= 'a' && c <= 'z'))
            throw std::runtime_error(where + ": name is not upper-case ASCII: " + text);
        r += c;
        // A quote is doubled for SQL: O'NEIL becomes 'O''NEIL'.
        if (c == '\'') r += '\'';
    }
    return r + "'";
}

void Write(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary);
    // Lines end in CRLF on every platform; binary mode stops the stream from translating them
    // again.
    for (const auto& l : lines) out << l << "\r\n";
    // The state is checked once, after all lines, so a failed open or write is reported here.
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Number of municipality inserts between two COMMIT lines.
constexpr int kRowsPerCommit = 500;

} // namespace

int main(int argc, char** argv) {
    // Exit code 2 for wrong usage, 1 for any error caught below.
    if (argc != 5) {
        std::fprintf(stderr, "usage: GenSeedScripts estados.tsv municipios.tsv TESTADO.sql TMUNICIPIO.sql\n");
        return 2;
    }
    try {
        std::map<std::string, int> stateIds; // abbreviation -> id
        std::vector<std::string> states;
        for (const auto& r : ReadTsv(argv[1])) {
            // Ids are 1-based in file order: the third data row gets id 3.
            int id = int(states.size()) + 1;
            // Keyed by the abbreviation in column 1; a repeated abbreviation keeps the later id,
            // while both rows are still inserted.
            stateIds[r[1]] = id;
            // Columns 0, 1 and 3 become CODUF, SIGLA and NOME; column 2 is not used.
            states.push_back("INSERT INTO G_ESTADO (ID, CODUF, SIGLA, NOME) VALUES (" + std::to_string(id) + ", " +
                             Literal(r[0], argv[1]) + ", " + Literal(r[1], argv[1]) + ", " + Literal(r[3], argv[1]) +
                             ");");
        }
        // The extra EXTERIOR state takes the id after the last listed one: with 27 rows it gets
        // 28.
        int exterior = int(states.size()) + 1;
        states.push_back("INSERT INTO G_ESTADO (ID, CODUF, SIGLA, NOME) VALUES (" + std::to_string(exterior) +
                         ", '30', 'EX', 'EXTERIOR');");

        std::vector<std::string> towns;
        int id = 0;
        auto add = [&](const std::string& name, const std::string& code, int state) {
            // id is incremented before use, so municipalities are numbered from 1.
            towns.push_back("INSERT INTO G_MUNICIPIO (ID, NOME, CODIBGE, ESTADO) VALUES (" + std::to_string(++id) +
                            ", " + name + ", " + code + ", " + std::to_string(state) + ");");
            // With 1200 rows, COMMIT lines follow rows 500 and 1000; rows after the last multiple
            // get none from this code.
            if (id % kRowsPerCommit == 0) towns.insert(towns.end(), {"", "COMMIT;", ""});
        };
        for (const auto& r : ReadTsv(argv[2])) {
            auto it = stateIds.find(r[1]);
            // Every municipality's state abbreviation must appear in the states file.
            if (it == stateIds.end()) throw std::runtime_error(std::string(argv[2]) + ": unknown state " + r[1]);
            // Name from column 3, IBGE code from column 0.
            add(Literal(r[3], argv[2]), Literal(r[0], argv[2]), it->second);
        }
        // The EXTERIOR municipality is appended last under the EXTERIOR state and counts toward
        // the commit interval like any row.
        add("'EXTERIOR'", "'9999999'", exterior);

        // Both inputs are fully read and checked before either script is written, so a bad input
        // leaves both output files untouched.
        Write(argv[3], states);
        Write(argv[4], towns);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "GenSeedScripts: %s\n", e.what());
        return 1;
    }
    return 0;
}
