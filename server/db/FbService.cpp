/*
 * Runs a verbose gbak backup through a Firebird service manager: the embedded engine's own, or
 * that of the server named before the colon of the database string. ServiceBackup fills an attach
 * block, starts the backup action, then polls the service one text line per query. It hands each
 * line to ALine and collects the lines containing "ERROR". Engine failures arrive as FbException
 * and are raised again with the formatted status. Collected error lines are raised only after a
 * clean detach.
 */
#include "db/FbService.hpp"

#include <firebird/Interface.h>

#include <vector>

#include "services/KvStrings.hpp"

using namespace Firebird;

namespace kv::db {

// Only this file uses a service manager.
template <>
void FbRelease(IService* p) noexcept {
    // The reference the attach returned is given back through the interface's own release().
    p->release();
}

namespace {

// The status text is cut at the 2048-byte buffer by formatStatus and loses its trailing
// whitespace.
std::string Message(IMaster* AMaster, const FbException& AError) {
    char buf[2048];
    AMaster->getUtilInterface()->formatStatus(buf, sizeof buf, AError.getStatus());
    return TrimRight(buf);
}

} // namespace

void ServiceBackup(const TFbConnectParams& ADatabase, const std::string& AFile,
                   const std::function<void(std::string_view)>& ALine) {
    IMaster* master = fb_get_master_interface();
    ThrowStatusWrapper st(master->getStatus());
    // The status wrapper is disposed on any exit from the function, whether by return or by either
    // throw.
    struct TDisposed {
        ThrowStatusWrapper& W;
        ~TDisposed() { W.dispose(); }
    } disposed{st};
    std::vector<std::string> errors;
    try {
        std::string manager = "service_mgr", path = ADatabase.Database;
        if (!ADatabase.IsEmbedded()) {
            // For "srv:/data/a.fdb" the manager becomes "srv:service_mgr" and the path
            // "/data/a.fdb". Without a colon, find gives npos, npos + 1 wraps to 0, and both
            // strings stay as they were.
            size_t colon = path.find(':');
            manager = path.substr(0, colon + 1) + manager;
            path.erase(0, colon + 1);
        }
        IUtil* util = master->getUtilInterface();
        TFbRef<IXpbBuilder> attach(util->getXpbBuilder(&st, IXpbBuilder::SPB_ATTACH, nullptr, 0));
        if (!ADatabase.User.empty()) attach->insertString(&st, isc_spb_user_name, ADatabase.User.c_str());
        if (!ADatabase.Password.empty()) attach->insertString(&st, isc_spb_password, ADatabase.Password.c_str());
        // A local name must never reach a Firebird server of this machine instead.
        if (ADatabase.IsEmbedded()) attach->insertString(&st, isc_spb_config, "Providers=Engine12");
        TFbRef<IProvider> provider(master->getDispatcher());
        TFbRef<IService> service(provider->attachServiceManager(&st, manager.c_str(), attach->getBufferLength(&st),
                                                                   attach->getBuffer(&st)));
        TFbRef<IXpbBuilder> start(util->getXpbBuilder(&st, IXpbBuilder::SPB_START, nullptr, 0));
        start->insertTag(&st, isc_action_svc_backup);
        start->insertString(&st, isc_spb_dbname, path.c_str());
        start->insertString(&st, isc_spb_bkp_file, AFile.c_str());
        start->insertTag(&st, isc_spb_verbose);
        service->start(&st, start->getBufferLength(&st), start->getBuffer(&st));
        // One line per query until an empty one: the backup has ended.
        const unsigned char request[] = {isc_info_svc_line};
        std::vector<unsigned char> buf(16384);
        for (;;) {
            service->query(&st, 0, nullptr, sizeof request, request, unsigned(buf.size()), buf.data());
            if (buf[0] != isc_info_svc_line) break;
            // The two length bytes follow the tag, low byte first: 0x2C, 0x01 gives 300.
            unsigned len = unsigned(buf[1]) | unsigned(buf[2]) << 8;
            // A zero length ends the output; a length running past the buffer ends the loop as
            // well.
            if (len == 0 || len + 3 > buf.size()) break;
            std::string_view line(reinterpret_cast<const char*>(buf.data() + 3), len);
            if (line.find("ERROR") != std::string_view::npos) errors.emplace_back(Trim(line));
            if (ALine) ALine(line);
        }
        service->detach(&st);
        service.Forget();   // detached and freed
    } catch (const FbException& e) {
        throw Exception("Backup pelo gerenciador de serviços: " + Message(master, e));
    }
    if (!errors.empty()) {
        std::string text;
        // The lines are joined by newlines, with none before the first.
        for (const auto& e : errors) text += (text.empty() ? "" : "\n") + e;
        throw Exception("Backup pelo gerenciador de serviços: " + text);
    }
}

} // namespace kv::db
