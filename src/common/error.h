// Error family of the program: what() is the user-facing message.
#pragma once
#include <stdexcept>

namespace quorvane {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quorvane
