#pragma once
// Commands for a client's wait screen, and the remote callback that carries them.
#include <functional>
#include <string>

namespace boost::json { class value; }

namespace kv {

class TWaitScreenCommand {
public:
    virtual ~TWaitScreenCommand() = default;
};
class TWaitScreenCommandClose : public TWaitScreenCommand {};
class TWaitScreenCommandJob : public TWaitScreenCommand {
public:
    explicit TWaitScreenCommandJob(std::string AJob) : Job(std::move(AJob)) {}
    std::string Job;
};
class TWaitScreenCommandTitle : public TWaitScreenCommand {
public:
    explicit TWaitScreenCommandTitle(std::string ATitle) : Title(std::move(ATitle)) {}
    std::string Title;
};
class TWaitScreenCommandGo : public TWaitScreenCommand {
public:
    explicit TWaitScreenCommandGo(int AValue = 0) : Value(AValue) {}
    int Value;
};
class TWaitScreenCommandCount : public TWaitScreenCommand {
public:
    explicit TWaitScreenCommandCount(int AValue = 0) : Value(AValue) {}
    int Value;
};

// A remote callback: one function from JSON value to JSON value, and whether the client has
// given up the call.
class TKvCallback {
public:
    using TCallBackMethod = std::function<boost::json::value(const boost::json::value&)>;
    using TCancelledMethod = std::function<bool()>;
    explicit TKvCallback(TCallBackMethod CallBackMethod, TCancelledMethod CancelledMethod = {})
        : fMethod(std::move(CallBackMethod)), fCancelled(std::move(CancelledMethod)) {}
    boost::json::value Execute(const boost::json::value& Arg) const;
    // Long work asks at each row or step and stops when true.
    bool Cancelled() const { return fCancelled && fCancelled(); }

private:
    TCallBackMethod fMethod;
    TCancelledMethod fCancelled;
};

} // namespace kv
