/*
 * Turns each progress call into a wait-screen command and sends it as JSON through the client
 * callback. A null callback makes the call do nothing, and a client answering true raises EAbort.
 */
#include "persistence/WaitMessages.hpp"

#include <boost/json.hpp>

#include "base/KvException.hpp"
#include "dataobjects/WaitScreenJson.hpp"

namespace kv {

namespace {

void Send(const TKvCallback* cb, const TWaitScreenCommand& cmd) {
    if (!cb) return;
    boost::json::value answer = cb->Execute(WaitScreenCommandToJSON(cmd));
    // Only a JSON boolean true aborts; false, null or any other answer lets the work go on.
    if (answer.is_bool() && answer.get_bool()) throw EAbort();
}

} // namespace

void SetWaitTitle(const TKvCallback* ACallback, const std::string& ATitle) {
    Send(ACallback, TWaitScreenCommandTitle(ATitle));
}

void SetWaitSubTitle(const TKvCallback* ACallback, const std::string& AText) {
    Send(ACallback, TWaitScreenCommandJob(AText));
}

void GoWaitPos(const TKvCallback* ACallback, int APos) { Send(ACallback, TWaitScreenCommandGo(APos)); }

// Positions are sent in percent (GoWaitPos), so the count stays on the server.
void SetWaitCount(const TKvCallback*, int) {}

void CheckCancelled(const TKvCallback* ACallback) {
    // Sends nothing and only reads the callback's cancelled flag.
    if (ACallback && ACallback->Cancelled()) throw EAbort("Operação cancelada");
}

} // namespace kv
