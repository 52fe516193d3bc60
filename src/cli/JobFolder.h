#pragma once

#include <cstddef>
#include <string>

/// The folder the virtual printer keeps its jobs in: for job N, job-NNNN.bin (its bytes),
/// job-NNNN.png (its paper) and job-NNNN.txt (its findings). Numbers go on from the highest
/// already there, so a printer started again never writes over the jobs of an earlier run.
class JobFolder {
public:
    /// Creates the folder (and the folders above it) when it is missing. Throws PrinterError
    /// writeFailed.
    explicit JobFolder(std::string path);

    const std::string& path() const { return path_; }
    /// The number the next job gets.
    std::size_t nextNumber() const { return next_; }
    /// The next job's number, taken.
    std::size_t takeNumber() { return next_++; }
    /// "0001": the number as the files show it, with at least four digits.
    static std::string digits(std::size_t number);
    /// "job-0001": the files' names without their extension.
    static std::string name(std::size_t number) { return "job-" + digits(number); }
    /// The job's file with that extension ("bin", "png", "txt") in the folder.
    std::string file(std::size_t number, const char* extension) const;
    /// Another file in the folder.
    std::string file(const char* name) const;

private:
    std::string path_;
    std::size_t next_ = 1;
};
