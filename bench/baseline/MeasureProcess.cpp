// Runs a program and writes its wall time and peak memory to a file: "SECONDS MAXRSS_KIB".
// The benchmark starts the programs it measures through this small launcher, because a child
// started straight from the benchmark process would report the benchmark's own peak memory
// (Linux keeps the larger of the parent's and the child's high-water mark across exec).
// The program runs on one core (QZ_BENCH_CPU, else the last one this launcher may use), so the
// scheduler moving it about does not add to what is measured.
#include "PinToOneCore.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RESULT-FILE PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    pinToOneCore();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::FILE* result = std::fopen(argv[1], "w");
    if (result == nullptr) {
        return 1;
    }
    std::fprintf(result, "%f %ld\n", seconds, usage.ru_maxrss);
    std::fclose(result);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
