#pragma once
// Progress messages to a client waiting on a remote call. A client that
// answers true asks to cancel: the sender raises the silent abort (EAbort) and
// the caller's transaction is rolled back.
#include <string>

#include "dataobjects/WaitScreen.hpp"

namespace kv {

void SetWaitTitle(const TKvCallback* ACallback, const std::string& ATitle);
void SetWaitSubTitle(const TKvCallback* ACallback, const std::string& AText);
void GoWaitPos(const TKvCallback* ACallback, int APos);
void SetWaitCount(const TKvCallback* ACallback, int ACount);
// Raises the silent abort once the client has given up the call; long work calls it at each
// row or step.
void CheckCancelled(const TKvCallback* ACallback);

} // namespace kv
