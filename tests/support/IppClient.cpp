/*
 * Sends IPP requests to a printer through libcups for the tests. Each public function opens its
 * own Connection, builds the request with request(), sends it with cupsDoRequest or
 * cupsDoFileRequest and passes the answer to checked, which takes ownership and throws
 * std::runtime_error on a failing status. Values are then read from the answer with the libcups
 * getters. waitForJob repeats job() every 20 ms until the job has ended or time runs out.
 */
#include "IppClient.h"

#include <cups/cups.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

namespace IppClient {
namespace {

// Holds one http_t for the length of one call and closes it in the destructor; copying is deleted
// so no two objects close the same connection.
struct Connection {
    http_t* http = nullptr;
    std::string resource;

    explicit Connection(const std::string& uri, const std::string& server = {}) {
        char scheme[32];
        char userPass[256];
        char host[256];
        char path[1024];
        int port = 0;
        // Statuses below HTTP_URI_STATUS_OK are errors; OK and the warning statuses above it pass.
        // Each part must fit its fixed buffer.
        if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, userPass,
                            sizeof userPass, host, sizeof host, &port, path,
                            sizeof path) < HTTP_URI_STATUS_OK) {
            throw std::runtime_error("IppClient: bad URI " + uri);
        }
        resource = path;
        // A server given by name is a socket path or a host: libcups tells them apart.
        const std::string target = server.empty() ? std::string(host) : server;
        // With a server given, the URI's host and port go unused and only its path is kept, as the
        // request's resource. The call blocks, with 30 seconds to connect.
        http = httpConnect2(target.c_str(), server.empty() ? port : 0, nullptr, AF_UNSPEC,
                            HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
        if (http == nullptr) {
            throw std::runtime_error("IppClient: cannot connect to " + uri);
        }
    }
    ~Connection() { httpClose(http); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

using Response = std::unique_ptr<ipp_t, decltype(&ippDelete)>;

// Every request carries the printer URI and a fixed requesting-user-name. cupsDoRequest and
// cupsDoFileRequest free the request they are given.
ipp_t* request(ipp_op_t operation, const std::string& printerURI) {
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerURI.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 "tester");
    return request;
}

// Ownership is taken before the check so the answer is deleted even when it throws. Statuses up to
// IPP_STATUS_OK_CONFLICTING count as success; cupsLastError is per thread, so this must directly
// follow the request call.
Response checked(ipp_t* response, const char* what) {
    Response owned(response, ippDelete);
    if (cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        throw std::runtime_error(std::string("IppClient: ") + what +
                                 " failed: " + cupsLastErrorString());
    }
    return owned;
}

// Every value of the named attribute, whatever its tag; a missing attribute gives an empty vector.
std::vector<std::string> strings(ipp_t* response, const char* name) {
    std::vector<std::string> values;
    ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_ZERO);
    for (int i = 0; i < ippGetCount(attribute); ++i) {
        const char* value = ippGetString(attribute, i, nullptr);
        values.emplace_back(value != nullptr ? value : "");
    }
    return values;
}

// Unsigned digits only: "42" is a number, while "" and "-1" go out as keywords.
bool isNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

int printFile(const std::string& printerURI, const std::string& path, const std::string& format,
              const std::map<std::string, std::string>& attributes, const std::string& server) {
    Connection connection(printerURI, server);
    ipp_t* print = request(IPP_OP_PRINT_JOB, printerURI);
    ippAddString(print, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 format.c_str());
    ippAddString(print, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "test job");
    // Booleans are tested before digits; print-quality is an enum in IPP, so it alone is sent with
    // that tag.
    for (const auto& [name, value] : attributes) {
        if (value == "true" || value == "false") {
            ippAddBoolean(print, IPP_TAG_JOB, name.c_str(), value == "true" ? 1 : 0);
        } else if (isNumber(value)) {
            ippAddInteger(print, IPP_TAG_JOB,
                          name == "print-quality" ? IPP_TAG_ENUM : IPP_TAG_INTEGER, name.c_str(),
                          std::atoi(value.c_str()));
        } else {
            ippAddString(print, IPP_TAG_JOB, IPP_TAG_KEYWORD, name.c_str(), nullptr, value.c_str());
        }
    }
    const Response response = checked(
        cupsDoFileRequest(connection.http, print, connection.resource.c_str(), path.c_str()),
        "Print-Job");
    return ippGetInteger(ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER), 0);
}

Job job(const std::string& printerURI, int id) {
    Connection connection(printerURI);
    ipp_t* ask = request(IPP_OP_GET_JOB_ATTRIBUTES, printerURI);
    ippAddInteger(ask, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    const Response response = checked(
        cupsDoRequest(connection.http, ask, connection.resource.c_str()), "Get-Job-Attributes");
    Job result;
    // A missing job-state reads as 0; only the first job-state-message value is kept.
    result.state = ippGetInteger(ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM), 0);
    const std::vector<std::string> message = strings(response.get(), "job-state-message");
    result.message = message.empty() ? "" : message.front();
    result.reasons = strings(response.get(), "job-state-reasons");
    return result;
}

std::vector<std::string> printerStateReasons(const std::string& printerURI) {
    Connection connection(printerURI);
    ipp_t* ask = request(IPP_OP_GET_PRINTER_ATTRIBUTES, printerURI);
    ippAddString(ask, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-state-reasons");
    const Response response = checked(
        cupsDoRequest(connection.http, ask, connection.resource.c_str()), "Get-Printer-Attributes");
    return strings(response.get(), "printer-state-reasons");
}

void cancelAllJobs(const std::string& printerURI) {
    Connection connection(printerURI);
    // The answer is released at once; only its status matters.
    checked(cupsDoRequest(connection.http, request(IPP_OP_CANCEL_JOBS, printerURI),
                          connection.resource.c_str()),
            "Cancel-Jobs");
}

Job waitForJob(const std::string& printerURI, int id, std::chrono::milliseconds timeout) {
    constexpr int firstEndedState = 7; // canceled; then aborted and completed
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The job is asked for once before the deadline is checked, so even a zero timeout gives a
    // real answer, which may still be unended.
    Job current = job(printerURI, id);
    while (current.state < firstEndedState && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        current = job(printerURI, id);
    }
    return current;
}

} // namespace IppClient
