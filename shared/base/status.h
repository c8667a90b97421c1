// Status and Result<T>: a failure as a value that says what went wrong, in words a person reads
// (the error number too, when the system gave one). Nothing here throws; both are cheap to move
// and belong to whoever holds them.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace qv::base {

class Status {
 public:
  // Success.
  Status() = default;

  static Status failure(std::string reason, int error_number = 0) {
    return Status(std::move(reason), error_number);
  }
  // "what: " and the system's text for error_number (thread-safe strerror_r).
  static Status from_errno(std::string_view what, int error_number);

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& reason() const { return reason_; }
  int error_number() const { return error_number_; }

 private:
  Status(std::string reason, int error_number)
      : failed_(true), reason_(std::move(reason)), error_number_(error_number) {}

  bool failed_ = false;
  std::string reason_;
  int error_number_ = 0;
};

// A value, or the Status of why there is none.
template <typename T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Result(Status failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The failure; a success reads as an ok Status.
  Status status() const { return ok() ? Status() : std::get<1>(state_); }

 private:
  std::variant<T, Status> state_;
};

// The system's text for an error number, from the thread-safe strerror_r.
std::string error_text(int error_number);

}  // namespace qv::base
