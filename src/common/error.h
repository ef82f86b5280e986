// Error family of the program: every failure is a quorvane::Error carrying a kind and the
// user-facing message as what(). The host API and the CLI map kinds to their answer forms in one
// place each; everything else only throws.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvane {

enum class ErrorKind {
  kInvalidInput,  // the caller's input breaks a rule (the default)
  kNotFound,      // a named record, file or stock does not exist
  kNotSupported,  // this build cannot do it (yet)
  kIo,            // the disk, the database or the network failed
  kBusy,          // another writer holds what this operation needs
  kTimeout,       // a deadline passed
  kRuntime,       // code run on the user's behalf (a script, a worker) failed
  kCorruption,    // stored data is damaged
  kCancelled,     // the caller cancelled the run before it finished
};

// Stable lower-case name of a kind ("invalid_input", "not_found", ...), for logs and protocols.
std::string_view error_kind_name(ErrorKind kind);

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, ErrorKind kind = ErrorKind::kInvalidInput)
      : std::runtime_error(message), kind_(kind) {}
  Error(ErrorKind kind, const std::string& message) : Error(message, kind) {}

  ErrorKind kind() const noexcept { return kind_; }

 private:
  ErrorKind kind_;
};

// The one spelling of a feature this build does not have yet.
[[noreturn]] void throw_not_supported_yet(std::string_view feature);

}  // namespace quorvane
