/*
 * Keeps one process-wide registry of things to build at start-up and release at exit. Rows wait in
 * a pending list until RunStartup sorts and builds them; a built row hands its release to AtExit,
 * and RunExit takes releases from the back of that list. Once RunStartup has begun, new rows skip
 * the pending list and are built on the spot. Build and release functions run without the lock
 * held, so they may call RegisterStartup or AtExit themselves.
 */
#include "core/Startup.h"

#include "core/Clock.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

struct Row {
    EStartupRow row;
    std::function<void()> build;
    std::function<void()> release;
};

struct Registry {
    std::mutex lock;
    std::vector<Row> pending;                  // registered, not built yet
    std::vector<std::function<void()>> exits;  // releases, in registration order
    bool started = false;
    bool exitHooked = false;
};

Registry& TheRegistry()
{
    // Never destroyed: exit handlers run after static destructors may have started.
    static Registry* registry = new Registry;
    return *registry;
}

void RunExitAtProcessEnd()
{
    RunExit();
}

// Builds one row outside the registry's lock and queues its release.
void Build(Row& row)
{
    if (row.build)
        row.build();
    if (row.release)
        AtExit(std::move(row.release));
}

void RegisterCoreRows(Registry& registry)
{
    // The clock holder starts empty; its clock is created on first use and deleted here.
    registry.pending.push_back({EStartupRow::ClockHolder, nullptr, [] { ClockFactory().Release(); }});
}

} // namespace

void RegisterStartup(EStartupRow row, std::function<void()> build, std::function<void()> release)
{
    Registry& registry = TheRegistry();
    Row entry{row, std::move(build), std::move(release)};
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        // The flag is tested under the lock RunStartup holds while setting it and taking the list,
        // so a row is either in that list or built here.
        if (!registry.started) {
            registry.pending.push_back(std::move(entry));
            return;
        }
    }
    Build(entry);
}

void RunStartup()
{
    Registry& registry = TheRegistry();
    std::vector<Row> rows;
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        if (registry.started)
            return;
        registry.started = true;
        RegisterCoreRows(registry);
        rows.swap(registry.pending);
        if (!registry.exitHooked) {
            registry.exitHooked = true;
            std::atexit(RunExitAtProcessEnd);
        }
    }
    // Core rows were appended last; the sort moves ClockHolder (1) ahead of higher rows, so its
    // release is queued before theirs and runs after them.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return static_cast<int>(a.row) < static_cast<int>(b.row); });
    for (Row& row : rows)
        Build(row);
}

void AtExit(std::function<void()> release)
{
    if (!release)
        return;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.exits.push_back(std::move(release));
}

void RunExit()
{
    Registry& registry = TheRegistry();
    // The list is looked at afresh on each pass, so a release that calls AtExit has its addition
    // run next.
    for (;;) {
        std::function<void()> release;
        {
            std::lock_guard<std::mutex> guard(registry.lock);
            if (registry.exits.empty()) {
                registry.pending.clear();
                registry.started = false;
                return;
            }
            release = std::move(registry.exits.back());
            registry.exits.pop_back();
        }
        release();
    }
}
