/*
 * Splits command lines into argument lists and starts programs that nobody waits for. The ids of
 * started children stay in a list under one lock, and each new start first reaps those that have
 * ended, so finished children do not pile up as zombies.
 */
#include "platform/DetachedProgram.h"

#include <mutex>

#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace platform {
namespace {

std::mutex g_childLock;
std::vector<pid_t> g_children;

// Reaps the children that have ended; the lock is held.
void ReapFinished()
{
    for (auto it = g_children.begin(); it != g_children.end();) {
        int status = 0;
        const pid_t done = waitpid(*it, &status, WNOHANG);
        // A result of 0 means the child still runs and stays listed; a negative one means there is
        // nothing left to wait for, so the entry goes too.
        if (done == *it || done < 0)
            it = g_children.erase(it);
        else
            ++it;
    }
}

} // namespace

std::vector<std::string> SplitCommandLine(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word being empty, so that "" yields an empty argument. The line a"b c"d ""
    // gives two words: ab cd, and an empty one.
    bool inWord = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"')
                word += line[++i];
            else if (c == '"')
                quoted = false;
            else
                word += c;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord)
                words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word.
            word.clear();
            inWord = false;
        } else if (c == '"') {
            quoted = true;
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

bool StartDetachedProgram(const std::vector<std::string>& argv)
{
    if (argv.empty() || argv[0].empty())
        return false;
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    // The argument array must end with a null pointer; the others point into argv, which outlives
    // the call.
    args.push_back(nullptr);
    std::lock_guard<std::mutex> lock(g_childLock);
    ReapFinished();
    // Only the standard three descriptors go along: not the log, the sockets of a network
    // game or the sound device's files, whichever library opened them.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    // The error comes back as the return value, not through errno.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    g_children.push_back(pid);
    return true;
}

} // namespace platform
