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

// A remote callback: one function from JSON value to JSON value.
class TKvCallback {
public:
    using TCallBackMethod = std::function<boost::json::value(const boost::json::value&)>;
    explicit TKvCallback(TCallBackMethod CallBackMethod) : fMethod(std::move(CallBackMethod)) {}
    boost::json::value Execute(const boost::json::value& Arg) const;

private:
    TCallBackMethod fMethod;
};

} // namespace kv
