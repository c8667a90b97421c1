// The one way the OGraf server answers: a complete HTTP/1.1 response on a connected socket,
// then close. Called on a connection thread. It never raises SIGPIPE, never reports a send
// failure (a client that has gone simply misses the answer) and never keeps the connection.
// A file body is streamed from its descriptor, so an answer costs no memory for its size; and
// the whole answer is abandoned once the client has taken nothing for `stall_limit`, however
// long the answer as a whole takes while bytes keep going out.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace qv::ograf {

// The response head for a body of `body_length` bytes, blank line included.
std::string response_head(std::string_view status, std::string_view content_type,
                          uint64_t body_length);

// Sends the head and then `body`, resuming partial and interrupted sends, and closes
// `connection`. A failed or stalled send ends the response early.
void write_response(base::UniqueFd connection, std::string_view status,
                    std::string_view content_type, std::string_view body,
                    std::chrono::milliseconds stall_limit);

// Sends the head for `length` bytes and then the first `length` bytes of the regular file
// `file`, and closes `connection`. A file that turns out shorter ends the response early.
void write_file_response(base::UniqueFd connection, std::string_view status,
                         std::string_view content_type, const base::UniqueFd& file, uint64_t length,
                         std::chrono::milliseconds stall_limit);

}  // namespace qv::ograf
