#include "ograf/detached_thread.h"

#include <cstring>
#include <string>

namespace qv::ograf {
namespace {

// strerror_r comes in a GNU flavour (returns the text) and a POSIX one (fills the buffer);
// these overloads take whichever the C library declares.
[[maybe_unused]] const char* error_text_from(const char* text, const char*) {
  return text;
}
[[maybe_unused]] const char* error_text_from(int result, const char* buffer) {
  return result == 0 ? buffer : "unknown error";
}

}  // namespace

void write_spawn_failure(int error, MessageWriter write) {
  char buffer[256] = {};
  const char* text = error_text_from(::strerror_r(error, buffer, sizeof buffer), buffer);
  write(std::string("qv-html-host: failed to spawn thread: ") + text + "\n");
}

}  // namespace qv::ograf
