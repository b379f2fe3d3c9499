/*
 * Draws and seeds act only on the calling thread's sequence.
 */
#include "core/Random.h"

namespace {
thread_local core::Rand15Generator t_generator;
}

int Rand15()
{
    return t_generator.Next();
}

void SRand15(uint32_t seed)
{
    t_generator.Seed(seed);
}
