#pragma once
// Kinds of I/O failure that are not operating-system errors, as error codes of
// their own category (operating-system errors stay in std::system_category):
//   UnexpectedEof  the stream ended before the bytes a reader needed arrived
//   WriteZero      a socket took none of a non-empty write
//   NotRegularFile a file to read is a FIFO, a device or a socket (fs::read)
// make_error_code(ErrorKind::UnexpectedEof) == ErrorKind::UnexpectedEof compares
// as usual; message() is the kind's plain text.
#include <system_error>

namespace vorn_core::io::error {

enum class ErrorKind : int {
  UnexpectedEof = 1,
  WriteZero = 2,
  NotRegularFile = 3,
};

const std::error_category& io_category();

inline std::error_code make_error_code(ErrorKind kind) { return {static_cast<int>(kind), io_category()}; }

}  // namespace vorn_core::io::error

template <>
struct std::is_error_code_enum<vorn_core::io::error::ErrorKind> : std::true_type {};
