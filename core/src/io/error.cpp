/*
 * Gives ErrorKind values their message texts and the one category object that their error codes
 * refer to.
 */
#include "core/src/io/error.hpp"

#include <string>

namespace vorn_core::io::error {

namespace {

class IoCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "vorn io"; }
  std::string message(int value) const override {
    switch (static_cast<ErrorKind>(value)) {
      case ErrorKind::UnexpectedEof: return "unexpected end of file";
      case ErrorKind::WriteZero: return "failed to write whole buffer";
      case ErrorKind::NotRegularFile: return "not a regular file";
    }
    return "unknown I/O error";
  }
};

}  // namespace

const std::error_category& io_category() {
  // Categories compare by address, so codes match only while all share this object; its first-use
  // initialisation is thread-safe.
  static const IoCategory category;
  return category;
}

}  // namespace vorn_core::io::error
