// The one shape of everything that can fail: a value, or a message that says why.
// Errors travel as values, never as exceptions; a caller that ignores one gets a
// compiler warning ([[nodiscard]]).
#pragma once

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zr {

// Why something failed, in words ready for a log line or a message, and its kind as an errno
// value (0 where no system call failed), so that callers decide on the code and never read errno
// after the fact.
struct Error {
    std::string message;
    int code = 0;
};

// "path: reason" for an errno value, as an Error (the message comes from errnoMessage).
Error errnoError(const std::filesystem::path& path, int error = errno);

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const { return std::get<1>(state_).message; }
    int errorCode() const { return std::get<1>(state_).code; }
    // The failure as it is, to pass up unchanged.
    const Error& failure() const { return std::get<1>(state_); }

  private:
    std::variant<T, Error> state_;
};

// A step with no value: success, or the message of its failure.
template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_->message; }
    int errorCode() const { return error_->code; }
    const Error& failure() const { return *error_; }

  private:
    std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace zr
