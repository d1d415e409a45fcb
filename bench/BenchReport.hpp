#pragma once
// The goal rows a benchmark prints for scripts/bench.sh, one line each on standard output:
//   KVBENCH<TAB>measure<TAB>ours<TAB>baseline<TAB>ratio<TAB>goal<TAB>met
// (the format is described at the top of scripts/bench.sh).
#include <cstdio>
#include <string>

namespace kvbench {

// A figure in the table: three significant digits at most, never an exponent.
inline std::string Figure(double AValue, const std::string& AUnit) {
    char buf[64];
    double mag = AValue < 0 ? -AValue : AValue;
    std::snprintf(buf, sizeof buf, mag >= 100 ? "%.0f %s" : mag >= 10 ? "%.1f %s" : "%.2f %s", AValue, AUnit.c_str());
    return buf;
}

inline void PrintRow(const std::string& AMeasure, const std::string& AOurs, const std::string& ABaseline,
                     const std::string& ARatio, const std::string& AGoal, bool AMet) {
    std::printf("KVBENCH\t%s\t%s\t%s\t%s\t%s\t%s\n", AMeasure.c_str(), AOurs.c_str(), ABaseline.c_str(),
                ARatio.c_str(), AGoal.c_str(), AMet ? "yes" : "no");
    std::fflush(stdout);
}

// Which way a figure is better: times and sizes lower, rates higher.
enum class TBetter { Lower, Higher };

// Ours against a baseline measured in the same run: the goal bounds ours / baseline
// (at most AGoal when lower is better, at least AGoal when higher is).
inline void RatioRow(const std::string& AMeasure, double AOurs, const std::string& ABaselineName, double ABaseline,
                     const std::string& AUnit, double AGoal, TBetter ABetter = TBetter::Lower) {
    double ratio = ABaseline > 0 ? AOurs / ABaseline : 0;
    bool met = ABaseline > 0 && (ABetter == TBetter::Lower ? ratio <= AGoal : ratio >= AGoal);
    char r[32], g[32];
    std::snprintf(r, sizeof r, "%.2fx", ratio);
    std::snprintf(g, sizeof g, "%s %.2fx", ABetter == TBetter::Lower ? "<=" : ">=", AGoal);
    PrintRow(AMeasure, Figure(AOurs, AUnit), ABaselineName + " " + Figure(ABaseline, AUnit), r, g, met);
}

// Ours against a fixed bound in its own unit.
inline void LimitRow(const std::string& AMeasure, double AOurs, const std::string& AUnit, double AGoal,
                     TBetter ABetter = TBetter::Lower) {
    bool met = ABetter == TBetter::Lower ? AOurs <= AGoal : AOurs >= AGoal;
    PrintRow(AMeasure, Figure(AOurs, AUnit), "-", "-", (ABetter == TBetter::Lower ? "<= " : ">= ") + Figure(AGoal, AUnit),
             met);
}

} // namespace kvbench
