/*
 * Maps the main window's numeric action ids onto a list control's operations, so a page can pass
 * its ExecAction straight through.
 */
#include "context/KvContainerHelper.hpp"

#include "grid/KvContainer.hpp"

namespace kv {

void TKvContainerHelper::ExecAction(TKvContainer& AContainer, int ActionID) {
    switch (ActionID) {
    case 0: AContainer.Add(); break;
    case 1: AContainer.Edit(); break;
    case 2: AContainer.Delete(); break;
    case 3:
    case 4: AContainer.Report(); break;
    case 5:
        AContainer.SetActive(false);
        AContainer.SetActive(true);
        break;
    default: break;
    }
}

} // namespace kv
