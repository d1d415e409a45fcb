#pragma once
// The progress sink of long server and upkeep actions.
#include <functional>
#include <string_view>

namespace kv {

// Codes of a progress report.
inline constexpr int kProgressDetail = -1;     // the text is the secondary line
inline constexpr int kProgressHeadline = -2;   // the text is the main line
inline constexpr int kProgressFinished = -1000;// the action ended (no text); shown as 0 percent

// Called with (text, code, abort): a code 0..100 is a percent without text, or one of the
// codes above. The receiver sets abort to ask the action to stop. Called on the action's
// thread; a user interface marshals it to its own thread.
using TOnProgressProc = std::function<void(std::string_view AText, int ACode, bool& AAbort)>;

} // namespace kv
