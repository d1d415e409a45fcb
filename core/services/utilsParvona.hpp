#pragma once
// String, number, date, Brazilian document-number and SQL-literal helpers.
// Texts are UTF-8; "characters" are code points. Amounts use the user's
// settings (TFormatSettings::Brazil()).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/KvTypes.hpp"

namespace kv {

// ---- Validation ----
// Whole trimmed text an e-mail address, optionally "Display <address>".
bool ValidarEmail(std::string_view text);
// Exactly 11 (14) characters, non-digits counting as 0, check digits matching.
bool ValidaCPF(std::string_view text);
bool ValidaCNPJ(std::string_view text);
// The CEP's digits within the state's range; true for an empty or unknown UF.
// A CEP without digits raises the integer-conversion error.
bool VerificaCEP(std::string_view uf, std::string_view cep);
// False for the empty masks "  :  " and "  /  /    "; otherwise whether the
// text reads as a time (date) under the user's settings.
bool ValidaHora(std::string_view text);
bool ValidaData(std::string_view text);
// Every character a digit (true for an empty text).
bool ENumero(std::string_view text);

// ---- Text clean-up ----
// Accented vowels, ç and ñ to plain letters (ê, î, û and similar are kept).
std::string PlainText(std::string_view text);
std::string RetiraAcentos(std::string_view text);
// Removes every ".", "/", "-" and "\".
std::string CleanStr(std::string_view text);
// Removes every "." and ",".
std::string TiraPontoeVirgula(std::string_view text);
std::string SoDeixaNumero(std::string_view text);
// Edit mask "body;save literals;blank" (blank defaults to '_'). Body:
//   0 9 # L l A a C c  take the next value character (missing ones give the blank)
//   > < <>             upper case, lower case, no case change for what follows
//   \x                 the literal x;  ':' '/'  the time and date separators
//   !                  accepted and ignored; anything else is a literal
// A literal that the value already holds at that point is taken from it.
std::string MaskText(std::string_view value, std::string_view mask);
// "12345678000195" -> "012.345.678/0001-95"; blank -> ""; raises the
// integer-conversion error with fewer than 13 characters.
std::string ConvertToCPFString(std::string_view text);

// ---- Money and numbers ----
// Trims ("" -> "0"), then removes "$", "R"/"r", "." and blanks: "R$ 1.234,56" -> "1234,56".
std::string ClearStringValor(std::string_view text);
// ClearStringValor read as an amount; 0 when it does not read.
Currency StrValorToCurr(std::string_view text);
// "" -> 0; the first "." becomes ","; raises when the text does not read.
Currency AStrToCurr(std::string_view text);
// Fixed notation, 18 significant digits, `decimals` decimals, read back.
double Arredonda(double value, int decimals);
// The general currency form with "." as decimal separator ("1234.5").
std::string FmtValor(Currency value);
// Two decimals, with the currency symbol or in fixed form; with the mark a
// negative amount is shown unsigned with " C" and a positive one with " D";
// without it the sign is kept.
std::string FmtValorDC(Currency value, bool withSymbol, bool withDebitCredit);

// ---- SQL literals and keys ----
// -1 for a null value.
int Getcod(std::optional<int64_t> field);
int GetcodDBX(std::optional<int64_t> value);
// "null" for a negative code.
std::string FmtCod(int64_t code);
// "NULL" for a null value.
std::string FmtCodField(std::optional<int64_t> value);
// "<group>.<code with at least three digits>".
std::string FmtGroupCod(int group, int code);
// Every "/" becomes ".".
std::string DataDB(std::string_view text);
// "'dd.MM.yyyy'"; "" for a value that is not a date.
std::string FmtData(double date);
// "" for NULL (any case).
std::string FmtTextFromDB(std::string_view text);
// "null" for a blank text, else the text quoted with inner quotes doubled.
std::string FmtTextToDB(std::string_view text);

// ---- System ----
// 8 upper-case hexadecimal digits from the identity of the filesystem holding
// the program; stable across runs.
std::string NomeComputador();
// Names of the regular, not hidden files matching the mask ("dir/*.txt";
// "*.*" matches every name), sorted, with the mask's folder in front when
// withPath.
std::vector<std::string> GetFileList(std::string_view mask, bool withPath);

} // namespace kv
