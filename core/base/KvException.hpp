#pragma once
// The system's one base exception: a Portuguese message for the user.
#include <stdexcept>
#include <string>

namespace kv {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& msg) : std::runtime_error(msg) {}
    const std::string Message() const { return what(); }
};

// A cancel by the user: rolls back and is never shown as an error.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    explicit EAbort(const std::string& msg) : Exception(msg) {}
};

// Declared for modules: value, data, permission, code and description errors.
class EValorError : public Exception { using Exception::Exception; };
class EDataError : public Exception { using Exception::Exception; };
class EPermissaoError : public Exception { using Exception::Exception; };
class ECodError : public Exception { using Exception::Exception; };
class EDescricaoError : public Exception { using Exception::Exception; };

} // namespace kv
