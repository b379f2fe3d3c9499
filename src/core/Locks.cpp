#include "core/Locks.h"

CCriticalSection& ProcessLock(EProcessLock which)
{
    // Built on the first call from any thread; deliberately never freed.
    static CCriticalSection* const locks = new CCriticalSection[static_cast<int>(EProcessLock::Count)];
    return locks[static_cast<int>(which)];
}
