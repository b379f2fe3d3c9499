/*
 * Keeps one error code per thread, so a failure on one thread never overwrites another's, and
 * turns codes into text.
 */
#include "platform/LastError.h"

#include <cerrno>
#include <cstring>

namespace platform {

namespace {
thread_local uint32_t t_lastError = 0;

// strerror_r comes in two shapes; take the text from either.
[[maybe_unused]] const char* StrerrorResult(int result, const char* buffer)
{
    return result == 0 ? buffer : "";
}
// The GNU form may return a fixed string and leave the buffer untouched, so its returned pointer
// is what counts.
[[maybe_unused]] const char* StrerrorResult(const char* result, const char*)
{
    return result ? result : "";
}
}

uint32_t LastError()
{
    return t_lastError;
}

void SetLastError(uint32_t code)
{
    t_lastError = code;
}

void SetLastErrorFromErrno()
{
    t_lastError = static_cast<uint32_t>(errno);
}

std::string ErrorText(uint32_t code)
{
    if (code == 0)
        return {};
    char buffer[256] = {};
    return StrerrorResult(strerror_r(static_cast<int>(code), buffer, sizeof buffer), buffer);
}

} // namespace platform
