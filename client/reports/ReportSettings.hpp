#pragma once
// The report options of the client's settings file (section "REPORT_SETTINGS"): one object that
// the options dialog edits and the report frames read, so both always agree. Margins are
// millimetres from 0 to 25. No Qt here.
#include <cstdint>
#include <string>

namespace kv {

class TIniFile;

struct TReportSettings {
    static constexpr const char* Section = "REPORT_SETTINGS";
    static constexpr int MaxMargin = 25;
    static constexpr int DefaultMargin = 7;

    int Style = 0;                  // REPORT_STYLE: the style file "reportStyles<n>.fs3"
    bool AlternateColor = true;     // ALTERNATE_COLOR
    bool HorzGridLines = true;      // SHOW_HORZ_GRID_LINES
    bool VertGridLines = true;      // SHOW_VERT_GRID_LINES
    bool UseDataNames = false;      // USE_DATA_NAMES: friendly period names
    bool ShowAssinaturas = true;    // SHOW_ASSINATURAS
    bool AutoLoad = false;          // AUTO_LOAD: rebuild when the working period changes
    bool FrenteVerso = false;       // IMPRESSAO_FRENTE_VERSO: double-sided printing
    bool SuprimirAvisos = false;    // SUPRIMIR_AVISOS: "Não informar avisos"
    int32_t LineColor = 12632256;   // LINE_COLOR: grid lines and frames, as 0x00BBGGRR (silver)
    int LeftMargin = DefaultMargin, RightMargin = DefaultMargin, TopMargin = DefaultMargin, BottomMargin = DefaultMargin;

    static TReportSettings Load(const TIniFile& AIni);
    // Writes every key; the caller saves the file.
    void Store(TIniFile& AIni) const;
    // A margin as typed, kept between 0 and 25.
    static int ClampMargin(int AValue);
};

} // namespace kv
