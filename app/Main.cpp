// The program's entry point.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "Program.h"
#include "core/Errors.h"
#include "core/Startup.h"
#include "platform/AtomicFile.h"
#include "platform/HeapSettings.h"
#include "platform/input/Quit.h"

int main(int argc, char** argv)
{
    platform::KeepFreedHeapMemory();
    ProgramOptions options;
    std::string error;
    if (!ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "torvane: %s\n%s", error.c_str(), CommandLineUsage());
        return kExitBadOption;
    }
    if (options.help) {
        std::fputs(CommandLineUsage(), stdout);
        return 0;
    }
    SetProgramOptions(options);
    // Said once here: otherwise the game plays on and keeps nothing.
    if (!platform::CanWriteFolder(".")) {
        std::error_code ignored;
        std::fprintf(stderr,
                     "torvane: the folder %s cannot be written: settings, saved games and log.txt will not be kept\n",
                     std::filesystem::current_path(ignored).c_str());
    }
    // Before the window system starts, so that it leaves the signals to us.
    platform::InstallQuitSignals();
    // Ended within two seconds of the signal, as the system's request to close ends it.
    platform::ArmQuitDeadline(std::chrono::milliseconds(1500), 1);
    RunStartup();
    int result = 0;
    try {
        result = WinMain(nullptr, "", true);
    } catch (const qimLib::GenericError& error) {
        result = ReportUncaughtError(error);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Unhandled error: %s\n", error.what());
        result = 1;
    }
    RunExit();
    return result;
}
