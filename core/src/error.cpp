/*
 * Turns errors into text in two forms, a readable message and a debug form that keeps the shape of
 * the value, and finds the error that lies underneath. For Error, each of these is one visit over
 * the stored variant, which delegates to the display() or debug() of a wrapped error object where
 * the payload holds one. I/O errors have their own path: IoError combines an error code with its
 * context, and free functions format bare codes. Nothing here changes an error or keeps shared
 * state.
 */
#include "core/src/error.hpp"

#include <cerrno>

#include "core/src/ext/utf8.hpp"
#include "core/src/migrate/error.hpp"

namespace vorn_core::error {

namespace {

// Merges several lambdas into one callable for std::visit. The using-declaration brings all their
// call operators into one overload set; without it, lookup across the bases would be ambiguous.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// A null box prints as None without quotes, so it stays distinct from a boxed text "None", which
// MessageError prints with quotes.
std::string box_debug(const BoxDynError& e) { return e ? e->debug() : std::string("None"); }
// A null box gives an empty text, so a message built from it ends right after its prefix, as in
// "error occurred while decoding: ".
std::string box_display(const BoxDynError& e) { return e ? e->display() : std::string(); }

}  // namespace

// The call must stay qualified: unqualified, the name would find this function first and recurse
// without end.
std::string debug_quote(std::string_view text) { return vorn_core::ext::utf8::debug_quote(text); }

std::string io_error_display(const std::error_code& ec) {
  // Both categories carry errno values: codes made from std::errc are generic, those taken from
  // the operating system are usually system. Testing only one would drop the number from the
  // other.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return fmt::format("{} (os error {})", ec.message(), ec.value());
  }
  return ec.message();
}

namespace {

// The standard library's name for the kind of an operating-system error.
std::string_view io_error_kind(int code) {
  // The cases use errno macros because the numbers differ between platforms.
  switch (code) {
    case EPERM:
    case EACCES: return "PermissionDenied";
    case ENOENT: return "NotFound";
    case EEXIST: return "AlreadyExists";
    case EISDIR: return "IsADirectory";
    case ENOTDIR: return "NotADirectory";
    case ENOTEMPTY: return "DirectoryNotEmpty";
    case EINTR: return "Interrupted";
    case EINVAL: return "InvalidInput";
    case ENOSPC: return "StorageFull";
    case EROFS: return "ReadOnlyFilesystem";
    case ELOOP: return "FilesystemLoop";
    case ENAMETOOLONG: return "InvalidFilename";
    case ETXTBSY: return "ExecutableFileBusy";
    case EBUSY: return "ResourceBusy";
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so giving it a case of its own there
    // would not compile.
    case EAGAIN: return "WouldBlock";
    case ENOMEM: return "OutOfMemory";
    case EPIPE: return "BrokenPipe";
    case EXDEV: return "CrossesDevices";
    case EMLINK: return "TooManyLinks";
    case EFBIG: return "FileTooLarge";
    case EDEADLK: return "Deadlock";
    case ENOSYS: return "Unsupported";
    case ESPIPE: return "NotSeekable";
    case EDQUOT: return "FilesystemQuotaExceeded";
    case ESTALE: return "StaleNetworkFileHandle";
    case ECONNREFUSED: return "ConnectionRefused";
    case ECONNRESET: return "ConnectionReset";
    case ECONNABORTED: return "ConnectionAborted";
    case ENOTCONN: return "NotConnected";
    case EADDRINUSE: return "AddrInUse";
    case EADDRNOTAVAIL: return "AddrNotAvailable";
    case ENETDOWN: return "NetworkDown";
    case ENETUNREACH: return "NetworkUnreachable";
    case EHOSTUNREACH: return "HostUnreachable";
    case ETIMEDOUT: return "TimedOut";
    // Codes without a case also end here, EIO for example.
    default: return "Uncategorized";
  }
}

}  // namespace

std::string io_error_debug(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    // Doubled braces are fmt's escape for literal ones; the single pairs are the placeholders.
    return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", ec.value(), io_error_kind(ec.value()),
                       debug_quote(ec.message()));
  }
  return fmt::format("Custom {{ kind: Other, error: {} }}", debug_quote(ec.message()));
}

std::string IoError::display() const {
  // Must come before the code is formatted: for an error made by with_message the context already
  // is the whole message, and the code's text must not be appended.
  if (custom_) return context_;
  std::string message = io_error_display(code_);
  // Without this check an error with no context would start with a stray ": ". With the context
  // "open cache" and ENOENT the result is "open cache: No such file or directory (os error 2)".
  if (context_.empty()) return message;
  return context_ + ": " + message;
}

// Shows the code and the context separately whether or not the context is the whole message, so
// the code that display() hides for with_message errors can still be seen here.
std::string IoError::debug() const {
  return fmt::format("IoError {{ category: {}, code: {}, message: {}, context: {} }}",
                     debug_quote(code_.category().name()), code_.value(), debug_quote(code_.message()),
                     debug_quote(context_));
}

Error Error::protocol_at(std::string_view module, int line, std::string_view message) {
  return protocol(fmt::format("{} ({}:{})", message, module, line));
}

std::string Error::display() const {
  // There is no catch-all lambda, so a payload added to the variant fails to compile until it gets
  // a text here. Every lambda must return std::string, which is why fixed texts are wrapped
  // explicitly.
  return std::visit(
      Overloaded{
          [](const Configuration& p) { return "error with configuration: " + box_display(p.source); },
          [](const InvalidArgument& p) { return p.message; },
          [](const Database& p) {
            return "error returned from database: " + (p.error ? p.error->display() : std::string());
          },
          [](const Io& p) { return "error communicating with database: " + p.error.display(); },
          [](const Tls& p) {
            return "error occurred while attempting to establish a TLS connection: " + box_display(p.source);
          },
          [](const Protocol& p) { return "encountered unexpected or invalid data: " + p.message; },
          [](const RowNotFound&) {
            return std::string("no rows returned by a query that expected to return at least one row");
          },
          [](const TypeNotFound& p) { return fmt::format("type named {} not found", p.type_name); },
          [](const ColumnIndexOutOfBounds& p) {
            // Length first, then index: index 5 in a row of 3 gives "the len is 3, but the index
            // is 5". The debug form prints them the other way round.
            return fmt::format("column index out of bounds: the len is {}, but the index is {}", p.len, p.index);
          },
          [](const ColumnNotFound& p) { return "no column found for name: " + p.name; },
          [](const ColumnDecode& p) {
            return fmt::format("error occurred while decoding column {}: {}", p.index, box_display(p.source));
          },
          [](const Encode& p) { return "error occurred while encoding a value: " + box_display(p.source); },
          [](const Decode& p) { return "error occurred while decoding: " + box_display(p.source); },
          [](const AnyDriverError& p) { return "error in Any driver mapping: " + box_display(p.source); },
          [](const PoolTimedOut&) { return std::string("pool timed out while waiting for an open connection"); },
          [](const PoolClosed&) { return std::string("attempted to acquire a connection on a closed pool"); },
          [](const WorkerCrashed&) {
            return std::string("attempted to communicate with a crashed background worker");
          },
          [](const Migrate& p) { return p.error ? p.error->display() : std::string(); },
          [](const InvalidSavePointStatement&) {
            return std::string("attempted to call begin_with at non-zero transaction depth");
          },
          [](const BeginFailed&) {
            return std::string("got unexpected connection status after attempting to begin transaction");
          },
      },
      v_);
}

std::string Error::debug() const {
  // Exhaustive like display(): a new payload needs its own entry here too.
  return std::visit(
      Overloaded{
          [](const Configuration& p) { return "Configuration(" + box_debug(p.source) + ")"; },
          [](const InvalidArgument& p) { return "InvalidArgument(" + debug_quote(p.message) + ")"; },
          [](const Database& p) {
            return "Database(" + (p.error ? p.error->debug() : std::string("None")) + ")";
          },
          [](const Io& p) { return "Io(" + p.error.debug() + ")"; },
          [](const Tls& p) { return "Tls(" + box_debug(p.source) + ")"; },
          [](const Protocol& p) { return "Protocol(" + debug_quote(p.message) + ")"; },
          [](const RowNotFound&) { return std::string("RowNotFound"); },
          [](const TypeNotFound& p) {
            return "TypeNotFound { type_name: " + debug_quote(p.type_name) + " }";
          },
          [](const ColumnIndexOutOfBounds& p) {
            return fmt::format("ColumnIndexOutOfBounds {{ index: {}, len: {} }}", p.index, p.len);
          },
          [](const ColumnNotFound& p) { return "ColumnNotFound(" + debug_quote(p.name) + ")"; },
          [](const ColumnDecode& p) {
            // The index is held as text, so it appears quoted even when it is a number: index:
            // "0".
            return "ColumnDecode { index: " + debug_quote(p.index) + ", source: " + box_debug(p.source) + " }";
          },
          [](const Encode& p) { return "Encode(" + box_debug(p.source) + ")"; },
          [](const Decode& p) { return "Decode(" + box_debug(p.source) + ")"; },
          [](const AnyDriverError& p) { return "AnyDriverError(" + box_debug(p.source) + ")"; },
          [](const PoolTimedOut&) { return std::string("PoolTimedOut"); },
          [](const PoolClosed&) { return std::string("PoolClosed"); },
          [](const WorkerCrashed&) { return std::string("WorkerCrashed"); },
          [](const Migrate& p) { return "Migrate(" + (p.error ? p.error->debug() : std::string("None")) + ")"; },
          [](const InvalidSavePointStatement&) { return std::string("InvalidSavePointStatement"); },
          [](const BeginFailed&) { return std::string("BeginFailed"); },
      },
      v_);
}

// The pointer is borrowed. For Io it points into this object's own variant, so it dangles once
// this Error is destroyed or assigned another value; copy the Error to keep the cause longer.
const StdError* Error::source() const {
  // The lambdas take payloads by reference, which the Io case relies on when it returns an
  // address. The specific overloads win over the final generic one, which covers payloads without
  // a wrapped error. A new payload that has a cause must be added by hand, since the generic
  // lambda would quietly return null for it.
  return std::visit(
      Overloaded{
          [](const Configuration& p) -> const StdError* { return p.source.get(); },
          [](const Database& p) -> const StdError* { return p.error.get(); },
          [](const Io& p) -> const StdError* { return &p.error; },
          [](const Tls& p) -> const StdError* { return p.source.get(); },
          [](const ColumnDecode& p) -> const StdError* { return p.source.get(); },
          [](const Encode& p) -> const StdError* { return p.source.get(); },
          [](const Decode& p) -> const StdError* { return p.source.get(); },
          [](const AnyDriverError& p) -> const StdError* { return p.source.get(); },
          [](const Migrate& p) -> const StdError* { return p.error.get(); },
          [](const auto&) -> const StdError* { return nullptr; },
      },
      v_);
}

}  // namespace vorn_core::error
