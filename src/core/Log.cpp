#include "core/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace {

constexpr std::size_t kBufferSize = 8192; // 8191 characters and the terminator
char g_buffer[kBufferSize];               // used only under the log lock

std::atomic<CConsoleLines*> g_logConsole{nullptr};

// The log file stays open between lines (under the log lock); each line is flushed, so
// the file is whole after a crash and readable while the program runs. It is opened
// again when "log.txt" in the working folder is no longer the file held (the folder
// changed, or someone deleted or moved the file).
FILE* g_file = nullptr;
std::size_t g_fileSize = 0;
dev_t g_device = 0;
ino_t g_inode = 0;

void CloseFile()
{
    if (g_file)
        std::fclose(g_file);
    g_file = nullptr;
}

FILE* OpenLogFile()
{
    struct stat named {};
    if (g_file && (::stat(kLogFileName, &named) != 0 || named.st_dev != g_device || named.st_ino != g_inode))
        CloseFile();
    if (!g_file) {
        // Close-on-exec: a program the game starts must not inherit the log.
        g_file = std::fopen(kLogFileName, "ae");
        struct stat opened {};
        if (!g_file || ::fstat(fileno(g_file), &opened) != 0 || !S_ISREG(opened.st_mode)) {
            CloseFile();
            return nullptr;
        }
        g_device = opened.st_dev;
        g_inode = opened.st_ino;
        g_fileSize = static_cast<std::size_t>(opened.st_size);
    }
    return g_file;
}

void AppendToFile(const char* text, std::size_t length)
{
    FILE* file = OpenLogFile();
    if (!file)
        return;
    std::fwrite(text, 1, length, file);
    std::fputc('\n', file);
    std::fflush(file);
    g_fileSize += length + 1;
    // Past its limit the log starts again; the previous one is kept as the old log.
    if (g_fileSize >= kMaxLogFileBytes) {
        CloseFile();
        std::rename(kLogFileName, kOldLogFileName);
    }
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
    CloseFile();
    std::remove(kLogFileName);
}


void SetLogConsole(CConsoleLines* console)
{
    g_logConsole.store(console);
}

CConsoleLines* GetLogConsole()
{
    return g_logConsole.load();
}
