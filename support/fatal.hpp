#pragma once
// Fatal conditions stop a macro expansion: the compiler reports the macro call
// as failed, with this message. They are the one thing thrown as an exception,
// and only the bridge catches them (any other exception reaching the bridge is
// reported the same way, so nothing ever unwinds into Rust).
#include <stdexcept>
#include <string>

namespace vorn_support {

class Fatal : public std::runtime_error {
 public:
  explicit Fatal(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] inline void fatal(const std::string& message) { throw Fatal(message); }

}  // namespace vorn_support
