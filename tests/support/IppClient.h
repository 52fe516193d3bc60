#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

/// An IPP client for the tests, through libcups (a client from outside this project): jobs,
/// their state and the printer's, on a printer at an ipp:// URI.
namespace IppClient {

/// A job as Get-Job-Attributes reports it.
struct Job {
    int state = 0; ///< job-state: 3 pending ... 7 canceled, 8 aborted, 9 completed
    std::string message;
    std::vector<std::string> reasons;
};

/// Print-Job with the file as `format`, and job attributes given as text: keywords
/// (`{"qz-cut", "page"}`), "true" and "false" as booleans, digits as integers (as an enum for
/// print-quality). Returns the job's
/// ID; throws std::runtime_error with the status message when the printer refuses it. A PWG
/// raster job returns only once it has been printed: the printer reads it as it prints.
/// `server` is where to connect when it is not the URI's host and port: a CUPS scheduler's
/// socket, say.
int printFile(const std::string& printerURI, const std::string& path, const std::string& format,
              const std::map<std::string, std::string>& attributes = {},
              const std::string& server = {});

Job job(const std::string& printerURI, int id);

/// printer-state-reasons, e.g. {"none"} or {"media-empty"}.
std::vector<std::string> printerStateReasons(const std::string& printerURI);

/// Cancel-Jobs: every job not yet finished.
void cancelAllJobs(const std::string& printerURI);

/// Asks for the job until it has ended (canceled, aborted or completed) or `timeout` passes;
/// the last answer.
Job waitForJob(const std::string& printerURI, int id,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

} // namespace IppClient
