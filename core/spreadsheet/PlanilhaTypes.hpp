#pragma once
// Types shared by the spreadsheet model, its file form and its frame.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv {

class TObject;
class TPlanilha;

using TColor = int32_t;
constexpr TColor clBlack = 0;
constexpr TColor clWindow = -16777211; // the system window colour

enum class TAlinhamento : uint8_t { taEsquerda, taDireita, taCentro };
enum class TTipoCelula : uint8_t { tcTexto, tcNumero, tcMoeda, tcData, tcContabil, tcContabil2 };
enum class TTipoParametro : uint8_t { tpTexto, tpNumero, tpMoeda, tpData, tpObjeto };
enum class TBordaCelula : uint8_t { bcLeft, bcRight, bcTop, bcBottom };
enum class TPlanilhaState : uint8_t { psLoading, psCalcAll, psEditing };
enum class TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline };

// Display names of TTipoParametro, in ordinal order.
extern const char* const TipoParametroArray[5];

// A small set of enumeration values.
template <class E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> items) {
        for (E e : items) Include(e);
    }
    constexpr bool Contains(E e) const { return fBits & Bit(e); }
    constexpr void Include(E e) { fBits |= Bit(e); }
    constexpr void Exclude(E e) { fBits &= uint8_t(~Bit(e)); }
    constexpr bool Empty() const { return fBits == 0; }
    friend constexpr bool operator==(TSet a, TSet b) { return a.fBits == b.fBits; }

private:
    static constexpr uint8_t Bit(E e) { return uint8_t(1u << unsigned(e)); }
    uint8_t fBits = 0;
};

using TBordaCelulas = TSet<TBordaCelula>;
using TFontStyles = TSet<TFontStyle>;

struct TFont {
    std::string Name = "ARIAL";
    int Size = 8;
    TColor Color = clBlack;
    TFontStyles Style;
    friend bool operator==(const TFont&, const TFont&) = default;
};

struct TPoint {
    int x = 0, y = 0;
};

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
};

// Computes a function that neither the evaluator nor the sheet knows:
// (sender, function name, arguments, value in/out).
using TOnFuncMethod = std::function<void(TPlanilha* Sender, const std::string& AFuncao,
                                         const std::vector<std::string>& AArgumentos, std::string& AValor)>;
// (dragged object, text to drop in/out).
using TOnDrop = std::function<void(TObject* ADragged, std::string& ATexto)>;
// Height of a text word-wrapped to a width in a font: the canvas of AdjustCellHeight.
using TMedirTexto = std::function<int(const std::string& ATexto, int ALargura, const TFont& AFonte)>;

} // namespace kv
