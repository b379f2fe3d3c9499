// A library preloaded into a program under measurement: it counts the frames the
// program shows by wrapping the SDL calls that present a frame (SDL2's
// SDL_GL_SwapWindow, SDL 1.2's SDL_GL_SwapBuffers) and keeps the count in the 8-byte
// file named by TORVANE_SWAP_FILE, mapped into memory, so that a benchmark reads it at
// any moment without stopping the program.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

uint64_t* Counter()
{
    static uint64_t* counter = []() -> uint64_t* {
        const char* path = std::getenv("TORVANE_SWAP_FILE");
        if (!path || !*path)
            return nullptr;
        const int fd = open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        void* mapped = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        return mapped == MAP_FAILED ? nullptr : static_cast<uint64_t*>(mapped);
    }();
    return counter;
}

void Count()
{
    if (uint64_t* counter = Counter())
        __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
}

template <class F>
F Next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void SDL_GL_SwapWindow(void* window)
{
    using Swap = void (*)(void*);
    static const Swap next = Next<Swap>("SDL_GL_SwapWindow");
    Count();
    if (next)
        next(window);
}

__attribute__((visibility("default"))) void SDL_GL_SwapBuffers()
{
    using Swap = void (*)();
    static const Swap next = Next<Swap>("SDL_GL_SwapBuffers");
    Count();
    if (next)
        next();
}
}
