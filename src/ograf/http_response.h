// The one way the OGraf server answers: a complete HTTP/1.1 response on a connected socket,
// then close. Called on a connection thread. It never raises SIGPIPE, never reports a send
// failure (a client that has gone simply misses the answer) and never keeps the connection.
#pragma once

#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace qv::ograf {

// The response head for a body of `body_length` bytes, blank line included.
std::string response_head(std::string_view status, std::string_view content_type,
                          std::size_t body_length);

// Sends the head and then the body, resuming partial and interrupted sends, and closes
// `connection`. A failed send ends the response early.
void write_response(base::UniqueFd connection, std::string_view status,
                    std::string_view content_type, std::string_view body);

}  // namespace qv::ograf
