/*
 * Turns failures into readable text on two separate paths: DebugPrint goes to the debugger output,
 * while ReportError writes sections to the log console registered through SetLogConsole. A
 * process-wide atomic mask selects those sections, and the platform's last error is looked up at
 * the time of the call.
 */
#include "core/ErrorReport.h"

#include "core/Errors.h"
#include "core/Log.h"
#include "platform/DebugOutput.h"
#include "platform/LastError.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<int> g_errorLevel{kDefaultErrorLevel};
}

void SetErrorLevel(int mask)
{
    g_errorLevel.store(mask);
}

int GetErrorLevel()
{
    return g_errorLevel.load();
}

void DebugPrint(const char* format, ...)
{
    char buffer[2048];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A negative count means formatting failed, so the buffer holds nothing fit to print.
    if (written < 0)
        return;
    platform::DebugOutput(buffer);
}

std::string LastErrorText()
{
    std::string text = platform::ErrorText(platform::LastError());
    return text.empty() ? std::string("No Error") : text;
}

void PrintLastError()
{
    // Passed as an argument, so a percent sign in the system text is not taken as a format.
    DebugPrint("yuxLib - LastError: %s\n", LastErrorText().c_str());
}

void ReportError(int32_t result, const char* file, int line, const char* date, const char* time)
{
    CConsoleLines* console = GetLogConsole();
    if (!console)
        return;
    const uint32_t lastError = platform::LastError();
    // One read of the mask, so a change from another thread cannot split a report between two
    // settings.
    const int level = GetErrorLevel();

    if (level & kErrorLevelCode) {
        // An unlisted code still shows its number: 0x8876086C prints as D3DERR_INVALIDCALL,
        // 0x00000001 as Unknown error.
        const char* name = ResultCodeName(result);
        LogMessage(console, "Error code [0x%08X] is: %s", static_cast<unsigned>(result),
                   name ? name : "Unknown error");
    }
    if (level & kErrorLevelSource) {
        if (file)
            LogMessage(console, "Source file name .........: %s", file);
        else
            LogMessage(console, "Source file name .........: [Unknown]");
        if (line >= 0)
            LogMessage(console, "Source line number .......: %d", line);
        else
            LogMessage(console, "Source line number .......: [Unknown]");
        if (date)
            LogMessage(console, "Source compiled at date ..: %s", date);
        else
            LogMessage(console, "Source compiled at date ..: [Unknown]");
        if (time)
            LogMessage(console, "Source compiled at time ..: %s", time);
        else
            LogMessage(console, "Source compiled at time ..: [Unknown]");
    }
    if ((level & kErrorLevelExtended) && lastError != 0) {
        const std::string text = LastErrorText();
        if (text.empty())
            LogMessage(console, "There is no extended error information");
        else
            LogMessage(console, "Extended error information: %s", text.c_str());
    }
}
