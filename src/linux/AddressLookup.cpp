/*
 * Resolves a host and numeric port to stream-socket addresses of any family, returning
 * getaddrinfo's list owned or throwing a worded openFailed error.
 */
#include "AddressLookup.h"

#include "PrinterError.h"

#include <cerrno>
#include <cstring>
#include <string>

AddressList lookUpStreamAddress(const NetworkAddress& address, int flags,
                                const Phrase& cannotResolve) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.port);
    const int resolved = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
    if (resolved != 0) {
        // EAI_SYSTEM puts the cause in errno, so strerror describes it; gai_strerror describes
        // every other code.
        const std::string cause =
            resolved == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(resolved);
        throw PrinterError::openFailed(Wording(cannotResolve, {address.host, cause}));
    }
    return AddressList(found, &::freeaddrinfo);
}
