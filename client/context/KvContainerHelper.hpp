#pragma once
// Drives a list control by the main window's action numbers.
namespace kv {

class TKvContainer;

struct TKvContainerHelper {
    // 0 Add, 1 Edit, 2 Delete, 3 and 4 Report, 5 a full reload (deactivate, activate); other
    // ids do nothing.
    static void ExecAction(TKvContainer& AContainer, int ActionID);
};

} // namespace kv
