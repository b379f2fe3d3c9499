#pragma once
#include <cstdint>
#include <string>

// The engine's exceptions: thrown by value, caught by reference.
namespace qimLib {

struct GenericError {
    virtual ~GenericError() = default;
};

class ErrorMessage : public GenericError {
public:
    ErrorMessage() = default;
    explicit ErrorMessage(std::string message) : m_message(std::move(message)) {}
    ErrorMessage(const ErrorMessage&) = default;
    ErrorMessage& operator=(const ErrorMessage&) = default;

    const std::string& Message() const { return m_message; }

protected:
    // The three-line form shared by the derived errors.
    static std::string Compose(const char* file, int line, const std::string& text);

    std::string m_message;
};

// An invalid argument (for example an unknown matrix kind).
class ErrorInvalidParam : public ErrorMessage {
public:
    ErrorInvalidParam(const char* text, const char* file, int line);
};

// A failed device call, named by its result code.
class ErrorDXFail : public ErrorMessage {
public:
    ErrorDXFail(int32_t result, const char* file, int line);
    int32_t Result() const { return m_result; }

private:
    int32_t m_result;
};

} // namespace qimLib

// The name of a device result code, or null when it has none.
const char* ResultCodeName(int32_t result);

// For the program's entry point: an engine exception that no one handled is logged
// and debug-printed; returns the process exit code to use (non-zero).
int ReportUncaughtError(const qimLib::GenericError& error);
