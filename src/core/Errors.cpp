/*
 * Gives device result codes their names and builds the messages carried by the engine's
 * exceptions. Compose lays out a message, the derived constructors supply its parts, and
 * ReportUncaughtError sends the result to the log and the debugger output.
 */
#include "core/Errors.h"

#include "core/ErrorReport.h"
#include "core/Log.h"

#include <iterator>

namespace {

struct ResultName {
    uint32_t code;
    const char* name;
};

// The result codes the device layer returns, in the order of the platform's own name
// table: a code listed twice keeps its first name.
constexpr ResultName kResultNames[] = {
    {0x80004005u, "DDERR_GENERIC"},
    {0x88760866u, "D3DERR_NOTFOUND"},
    {0x8876086Bu, "D3DERR_INVALIDDEVICE"},
    {0x8876086Cu, "D3DERR_INVALIDCALL"},
    {0x80004005u, "DIERR_GENERIC"},
    {0x00000000u, "NO_ERROR"},
};

} // namespace

const char* ResultCodeName(int32_t result)
{
    // The table holds unsigned codes, so -2147467259 is compared as 0x80004005; the first match
    // wins and gives DDERR_GENERIC, not DIERR_GENERIC.
    const uint32_t code = static_cast<uint32_t>(result);
    for (const ResultName& entry : kResultNames)
        if (entry.code == code)
            return entry.name;
    return nullptr;
}

namespace qimLib {

std::string ErrorMessage::Compose(const char* file, int line, const std::string& text)
{
    std::string message = "File name..: ";
    message += file ? file : "";
    message += "\nLine number: ";
    message += std::to_string(line);
    message += "\nMessage....: ";
    message += text;
    message += '\n';
    return message;
}

ErrorInvalidParam::ErrorInvalidParam(const char* text, const char* file, int line)
    : ErrorMessage(Compose(file, line, text ? text : ""))
{
}

ErrorDXFail::ErrorDXFail(int32_t result, const char* file, int line)
    : m_result(result)
{
    const char* name = ResultCodeName(result);
    m_message = Compose(file, line, name ? name : "Unknown error");
}

} // namespace qimLib

int ReportUncaughtError(const qimLib::GenericError& error)
{
    // An error that is a bare GenericError carries no text and is reported with an empty one.
    const auto* withMessage = dynamic_cast<const qimLib::ErrorMessage*>(&error);
    const char* text = withMessage ? withMessage->Message().c_str() : "";
    LogMessage(GetLogConsole(), "Unhandled engine error:");
    // LogText, because the message may contain percent signs; a null console still leaves the line
    // to the log file.
    LogText(GetLogConsole(), text);
    DebugPrint("Unhandled engine error:\n%s", text);
    return 1;
}
