#include "base/status.h"

#include <cstring>

namespace qv::base {
namespace {

// strerror_r comes in a GNU flavour (returns the text) and a POSIX one (fills the buffer);
// these overloads take whichever the C library declares.
[[maybe_unused]] const char* text_from(const char* text, const char*) {
  return text;
}
[[maybe_unused]] const char* text_from(int result, const char* buffer) {
  return result == 0 ? buffer : "unknown error";
}

}  // namespace

std::string error_text(int error_number) {
  char buffer[256] = {};
  return text_from(::strerror_r(error_number, buffer, sizeof buffer), buffer);
}

Status Status::from_errno(std::string_view what, int error_number) {
  std::string reason(what);
  reason += ": ";
  reason += error_text(error_number);
  return Status(std::move(reason), error_number);
}

}  // namespace qv::base
