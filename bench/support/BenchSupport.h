#pragma once
// What the benchmarks share: a temporary working folder with the game's files, timing a
// piece of work, and the mean and 95th percentile of a run of times.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace bench {

// A temporary folder named after the benchmark; removed with the object.
class WorkFolder {
public:
    explicit WorkFolder(const std::string& name)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        if (char* made = mkdtemp(pattern.data()))
            m_path = made;
    }
    ~WorkFolder()
    {
        std::error_code ignored;
        if (m_entered)
            std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Copies the data folder and the generated content in; false when that fails.
    bool Fill(const std::filesystem::path& data, const std::filesystem::path& content)
    {
        if (m_path.empty())
            return false;
        std::error_code error;
        const auto copy = std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy(data, m_path, copy, error);
        if (!error)
            std::filesystem::copy(content, m_path, copy, error);
        return !error;
    }
    // The folder as the working folder; false when that fails.
    bool Enter()
    {
        std::error_code error;
        std::filesystem::current_path(m_path, error);
        m_entered = !error;
        return m_entered;
    }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
    bool m_entered = false;
};

// The milliseconds the work takes.
template <class Work>
double TimedMs(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    std::forward<Work>(work)();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A run of times: mean and 95th percentile, and a figure counted over the run (the
// triangles drawn) per entry.
struct Timing {
    double mean = 0.0, p95 = 0.0;
    double triangles = 0.0;
    std::size_t count = 0;
};

inline Timing Summarise(std::vector<double> times, double triangles = 0.0)
{
    Timing timing;
    timing.count = times.size();
    if (times.empty())
        return timing;
    for (double t : times)
        timing.mean += t;
    timing.mean /= static_cast<double>(times.size());
    std::sort(times.begin(), times.end());
    const std::size_t rank = (times.size() * 95 + 99) / 100;
    timing.p95 = times[std::clamp<std::size_t>(rank, 1, times.size()) - 1];
    timing.triangles = triangles / static_cast<double>(times.size());
    return timing;
}

} // namespace bench
