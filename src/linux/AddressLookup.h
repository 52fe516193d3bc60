#pragma once

#include "NetworkAddress.h"
#include "Wording.h"

#include <memory>
#include <netdb.h>

/// The addresses getaddrinfo found, freed with the list.
using AddressList = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

/// The addresses of `address` for a TCP socket, first one first; `flags` are getaddrinfo's, and
/// the port is always taken as a number. Throws PrinterError openFailed in the words of
/// `cannotResolve`: {0} the host, {1} the cause.
AddressList lookUpStreamAddress(const NetworkAddress& address, int flags,
                                const Phrase& cannotResolve);
