#pragma once
#include <string>
#include <vector>

namespace platform {

// The full path of an executable program: the name itself when it holds a '/', else the
// first match in PATH and then in extraDirs; empty when there is none.
std::string FindProgram(const std::string& name, const std::vector<std::string>& extraDirs = {});

struct ProgramResult {
    int exitCode = -1;  // -1 when the program was ended by a signal
    std::string output; // standard output and standard error together
};

// Runs a program to its end: writes input to its standard input, closes it and collects
// what the program prints. False when it could not be started.
bool RunProgram(const std::string& path, const std::vector<std::string>& args,
                const std::string& input, ProgramResult& result);

} // namespace platform
