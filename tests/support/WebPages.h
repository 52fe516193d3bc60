#pragma once

#include <cstdint>
#include <map>
#include <string>

/// A browser's two requests, for a service's web pages on 127.0.0.1: HTTP/1.0 over a plain
/// socket, one request a connection.
namespace WebPages {

struct Response {
    int status = 0;       ///< the HTTP status code, 0 when no answer came
    std::string location; ///< where a redirect points
    std::string body;
};

Response get(std::uint16_t port, const std::string& path);
/// A form sent as application/x-www-form-urlencoded.
Response post(std::uint16_t port, const std::string& path,
              const std::map<std::string, std::string>& fields);

} // namespace WebPages
