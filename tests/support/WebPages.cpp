#include "WebPages.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <sstream>

namespace WebPages {
namespace {

// Percent-encodes each byte outside the unreserved set, so a space becomes "%20" and each UTF-8
// byte of a non-ASCII character is escaped on its own.
std::string encoded(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Room for '%', two hex digits and the terminating NUL.
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out += escape;
        }
    }
    return out;
}

Response exchange(std::uint16_t port, const std::string& request) {
    Response response;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Any failure to connect or to send the whole request leaves the Response at status 0.
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
        if (fd >= 0) {
            ::close(fd);
        }
        return response;
    }
    std::string text;
    char buffer[65536];
    // HTTP/1.0 servers end the reply by closing, so reading stops at end of stream, on error, or
    // after 10 s with nothing readable.
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 10000) != 1) {
            break;
        }
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    const std::size_t headerEnd = text.find("\r\n\r\n");
    // Without a blank line ending the header, or without a parsable status line, the status stays
    // 0.
    if (headerEnd == std::string::npos ||
        std::sscanf(text.c_str(), "HTTP/%*s %d", &response.status) != 1) {
        return response;
    }
    std::istringstream header(text.substr(0, headerEnd));
    for (std::string line; std::getline(header, line);) {
        if (line.rfind("Location:", 0) == 0) {
            response.location = line.substr(line.find_first_not_of(' ', 9));
            if (!response.location.empty() && response.location.back() == '\r') {
                response.location.pop_back();
            }
        }
    }
    response.body = text.substr(headerEnd + 4);
    return response;
}

} // namespace

Response get(std::uint16_t port, const std::string& path) {
    return exchange(port, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
}

Response post(std::uint16_t port, const std::string& path,
              const std::map<std::string, std::string>& fields) {
    std::string form;
    // The std::map yields fields sorted by name, so the form's order follows the names.
    for (const auto& [name, value] : fields) {
        form += (form.empty() ? "" : "&") + encoded(name) + "=" + encoded(value);
    }
    return exchange(port, "POST " + path +
                              " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: "
                              "application/x-www-form-urlencoded\r\nContent-Length: " +
                              std::to_string(form.size()) + "\r\n\r\n" + form);
}

} // namespace WebPages
