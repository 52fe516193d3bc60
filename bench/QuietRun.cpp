/*
 * Starts programs with standard output sent to /dev/null and waits for them. runProcess runs a
 * command behind the measuring launcher, passing it a temporary result file, then reads that
 * file's seconds and peak KiB into a ProcessCost.
 */
#include "QuietRun.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool spawnQuietly(std::vector<std::string>& arguments, char** environment) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        // argv points into the strings of arguments, so they must outlive the spawn.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const bool started =
        posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // A program killed by a signal or exiting nonzero counts as failure.
    return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

} // namespace

bool runQuietly(std::vector<std::string> arguments) {
    return spawnQuietly(arguments, environ);
}

bool runQuietly(std::vector<std::string> arguments, std::vector<std::string> environment) {
    std::vector<char*> entries;
    for (std::string& entry : environment) {
        entries.push_back(entry.data());
    }
    entries.push_back(nullptr);
    return spawnQuietly(arguments, entries.data());
}

ProcessCost runProcess(const std::vector<std::string>& command) {
    const std::string result =
        (std::filesystem::temp_directory_path() / ("qz-bench-cost-" + std::to_string(getpid())))
            .string();
    std::vector<std::string> arguments{QZ_MEASURE_EXE, result};
    arguments.insert(arguments.end(), command.begin(), command.end());
    ProcessCost cost;
    if (runQuietly(std::move(arguments))) {
        std::ifstream file(result);
        double peakKiB = 0;
        file >> cost.seconds >> peakKiB;
        cost.peakMiB = peakKiB / 1024.0;
    }
    // Removed even when the run failed; cost then stays zero.
    std::filesystem::remove(result);
    return cost;
}
