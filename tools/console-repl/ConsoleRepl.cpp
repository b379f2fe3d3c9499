// console-repl: every line of standard input runs through the console as a typed line;
// what the line logs is printed. The command "exit" ends the program.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/input/Quit.h"
#include "scene/Scene.h"
#include "script/Console.h"
#include "script/ScriptHost.h"

namespace {

// The bytes log.txt has gained since `offset`; moves offset on.
std::string ReadLogFrom(long& offset)
{
    std::string added;
    FILE* file = std::fopen("log.txt", "rb");
    if (!file)
        return added;
    if (std::fseek(file, offset, SEEK_SET) == 0) {
        char buffer[4096];
        std::size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            added.append(buffer, read);
    }
    std::fclose(file);
    offset += static_cast<long>(added.size());
    return added;
}

} // namespace

int main()
{
    // SIGINT and SIGTERM stop a running line and end the program, within 2 s.
    platform::InstallQuitSignals();
    platform::ArmQuitDeadline(std::chrono::milliseconds(1500), 1);
    auto scene = std::make_unique<qimScene>();
    Console* console = scene->GetConsole();
    long offset = 0;
    ReadLogFrom(offset); // what start-up logged is not a line's output

    std::string line;
    while (!platform::QuitPending() && std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Each line has a frame's budget, as in the game.
        CScriptHost::StartTimeSlice();
        console->ConsoleExecute(line, false, scene.get());
        const std::string output = ReadLogFrom(offset);
        std::fwrite(output.data(), 1, output.size(), stdout);
        std::fflush(stdout);
    }
    scene.reset();
    return platform::QuitRequested() ? platform::QuitExitCode() : 0;
}
