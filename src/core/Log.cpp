#include "core/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kBufferSize = 8192; // 8191 characters and the terminator
char g_buffer[kBufferSize];               // used only under the log lock

std::atomic<CConsoleLines*> g_logConsole{nullptr};

void AppendToFile(const char* text, std::size_t length)
{
    FILE* file = std::fopen("log.txt", "a");
    if (!file)
        return;
    std::fwrite(text, 1, length, file);
    std::fputc('\n', file);
    std::fclose(file);
}

void Echo(std::deque<std::string>& lines, const char* text, std::size_t length)
{
    if (lines.empty())
        lines.emplace_front();
    std::string edit = std::move(lines.front());
    lines.front().clear();

    bool open = false;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            lines.front() += "    ";
        } else if (c == '\n' || c == '\r') {
            lines.emplace_front();
            open = false;
        } else if (c >= 0x20 && c <= 0x7D) {
            lines.front() += static_cast<char>(c);
            open = true;
        } else {
            open = true;
        }
    }
    if (open)
        lines.emplace_front();
    lines.front() = std::move(edit);

    while (lines.size() > CConsoleLines::kMaxLines)
        lines.pop_back();
}

// Caller holds the log lock.
void Write(CConsoleLines* console, const char* text, std::size_t length)
{
    AppendToFile(text, length);
    if (console)
        Echo(console->Lines(), text, length);
}

} // namespace

CScopedLock CConsoleLines::LockLines()
{
    return CScopedLock::Enter(LogLock());
}

CCriticalSection& LogLock()
{
    return ProcessLock(EProcessLock::Log);
}

void LogMessage(CConsoleLines* console, const char* format, ...)
{
    CScopedLock lock = CScopedLock::Enter(LogLock());
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(g_buffer, kBufferSize, format ? format : "", args);
    va_end(args);
    const std::size_t length = written < 0 ? 0 : std::strlen(g_buffer);
    if (written < 0)
        g_buffer[0] = '\0';
    Write(console, g_buffer, length);
}

void LogText(CConsoleLines* console, const char* text)
{
    CScopedLock lock = CScopedLock::Enter(LogLock());
    const char* source = text ? text : "";
    const std::size_t length = strnlen(source, kBufferSize - 1);
    Write(console, source, length);
}

void DeleteLogFile()
{
    CScopedLock lock = CScopedLock::Enter(LogLock());
    std::remove("log.txt");
}

void SetLogConsole(CConsoleLines* console)
{
    g_logConsole.store(console);
}

CConsoleLines* GetLogConsole()
{
    return g_logConsole.load();
}
