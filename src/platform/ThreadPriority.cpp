/*
 * Lowers the calling thread to Linux's SCHED_IDLE class.
 */
#include "platform/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>

#include "platform/LastError.h"

namespace platform {

bool SetCurrentThreadIdlePriority()
{
    sched_param param{};
    // SCHED_IDLE accepts only priority 0.
    param.sched_priority = 0;
    const int result = pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
    if (result != 0) {
        // pthread functions return their error code instead of setting errno.
        SetLastError(static_cast<uint32_t>(result));
        return false;
    }
    return true;
}

} // namespace platform
