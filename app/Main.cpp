// The program's entry point.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Program.h"
#include "core/Errors.h"
#include "core/Startup.h"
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
    // Before the window system starts, so that it leaves the signals to us.
    platform::InstallQuitSignals();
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
