#pragma once

#include <cstdlib>
#include <sched.h>

/// Runs the calling process (and what it starts) on one core: QZ_BENCH_CPU, else the last one it
/// may use.
inline void pinToOneCore() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return;
    }
    int core = -1;
    if (const char* chosen = std::getenv("QZ_BENCH_CPU")) {
        core = std::atoi(chosen);
    } else {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                core = cpu;
            }
        }
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    sched_setaffinity(0, sizeof one, &one);
}
