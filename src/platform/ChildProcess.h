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

// A program left running beside ours: started in a folder with entries added to our
// environment ("NAME=value", replacing ours of that name), its output discarded.
// Returns its process id, or -1 when it could not be started.
int StartProgram(const std::string& path, const std::vector<std::string>& args,
                 const std::vector<std::string>& environment, const std::string& folder);

// Asks a started program to end, kills it when it has not ended within a second and
// waits for it.
void StopProgram(int pid);

// The processor time (user and system, in seconds) a running program has used so far,
// and its resident memory in KiB; false when it has ended.
bool ProgramUsage(int pid, double& cpuSeconds, long& residentKiB);

} // namespace platform
