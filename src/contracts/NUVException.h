#pragma once
#include <stdexcept>
#include <string>

namespace nuv {

// The system's own error: raised for every condition the updater detects itself.
class TNUVException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace nuv
