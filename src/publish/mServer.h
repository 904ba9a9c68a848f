#pragma once

// Sentences for the error codes that a network connection reports, shown in
// the publishing window's status line.

#include <QString>

#include <cstdint>

namespace mServer {

// The sentence for a known code (the sockets' own codes 22 and 100 to 107, a
// few HTTP statuses and 10002); any other code as its plain decimal text.
QString ReturnSocketError(int32_t code);

}  // namespace mServer
