/*
 * Moves TReportSettings to and from the REPORT_SETTINGS section of an ini file, one key per field,
 * using the same key names in Load and Store so that what Store writes, Load reads back.
 */
#include "reports/ReportSettings.hpp"

#include <algorithm>

#include "settings/IniFile.hpp"

namespace kv {

// Each default passed to the readers equals the field's initializer, so a missing key reads as a
// fresh object's value.
TReportSettings TReportSettings::Load(const TIniFile& AIni) {
    TReportSettings s;
    const char* k = Section;
    s.Style = AIni.ReadInteger(k, "REPORT_STYLE", 0);
    s.AlternateColor = AIni.ReadBool(k, "ALTERNATE_COLOR", true);
    s.HorzGridLines = AIni.ReadBool(k, "SHOW_HORZ_GRID_LINES", true);
    s.VertGridLines = AIni.ReadBool(k, "SHOW_VERT_GRID_LINES", true);
    s.UseDataNames = AIni.ReadBool(k, "USE_DATA_NAMES", false);
    s.ShowAssinaturas = AIni.ReadBool(k, "SHOW_ASSINATURAS", true);
    s.AutoLoad = AIni.ReadBool(k, "AUTO_LOAD", false);
    s.FrenteVerso = AIni.ReadBool(k, "IMPRESSAO_FRENTE_VERSO", false);
    s.SuprimirAvisos = AIni.ReadBool(k, "SUPRIMIR_AVISOS", false);
    // 12632256 is 0xC0C0C0, the same as the field's initializer.
    s.LineColor = AIni.ReadInteger(k, "LINE_COLOR", 12632256);
    // Margins from the file pass through ClampMargin: 40 becomes 25 and -3 becomes 0.
    s.LeftMargin = ClampMargin(AIni.ReadInteger(k, "LEFT_MARGIN", DefaultMargin));
    s.RightMargin = ClampMargin(AIni.ReadInteger(k, "RIGHT_MARGIN", DefaultMargin));
    s.TopMargin = ClampMargin(AIni.ReadInteger(k, "TOP_MARGIN", DefaultMargin));
    s.BottomMargin = ClampMargin(AIni.ReadInteger(k, "BOTTOM_MARGIN", DefaultMargin));
    return s;
}

void TReportSettings::Store(TIniFile& AIni) const {
    const char* k = Section;
    AIni.WriteInteger(k, "REPORT_STYLE", Style);
    AIni.WriteBool(k, "ALTERNATE_COLOR", AlternateColor);
    AIni.WriteBool(k, "SHOW_HORZ_GRID_LINES", HorzGridLines);
    AIni.WriteBool(k, "SHOW_VERT_GRID_LINES", VertGridLines);
    AIni.WriteBool(k, "USE_DATA_NAMES", UseDataNames);
    AIni.WriteBool(k, "SHOW_ASSINATURAS", ShowAssinaturas);
    AIni.WriteBool(k, "AUTO_LOAD", AutoLoad);
    AIni.WriteBool(k, "IMPRESSAO_FRENTE_VERSO", FrenteVerso);
    AIni.WriteBool(k, "SUPRIMIR_AVISOS", SuprimirAvisos);
    AIni.WriteInteger(k, "LINE_COLOR", LineColor);
    // Margins are written as held, without clamping; a value out of range is clamped only on the
    // next Load.
    AIni.WriteInteger(k, "LEFT_MARGIN", LeftMargin);
    AIni.WriteInteger(k, "RIGHT_MARGIN", RightMargin);
    AIni.WriteInteger(k, "TOP_MARGIN", TopMargin);
    AIni.WriteInteger(k, "BOTTOM_MARGIN", BottomMargin);
}

int TReportSettings::ClampMargin(int AValue) { return std::clamp(AValue, 0, MaxMargin); }

} // namespace kv
