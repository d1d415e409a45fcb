// A plug-in that registers a class under a name KvCore already holds.
#include "dataobjects/BaseDataObject.hpp"
#include "dataobjects/RttiRegistration.hpp"

namespace duplicate {

class TUser : public kv::TBaseDataObject {
    KV_CLASS_DECL(TUser, kv::TBaseDataObject)
public:
    TUser() = default;
};

KV_CLASS(TUser, "ClassesIstrel", (kv::Annotation("USUARIOS")))

} // namespace duplicate

// Defined here though the plug-in cannot load: its exports are read from the file.
extern "C" int KvFixtureExport() { return 1; }
