#pragma once
// The runtime/driver error model.
//
// Shape:
//   StdError            - the polymorphic "standard error" interface every error object
//                         offers: display(), debug(), source() (a borrowed pointer or null).
//   BoxDynError         - std::shared_ptr<const StdError>: an owned, immutable error object of
//                         any type, safe to share between threads. box_error() makes one from
//                         an error value, a text or an existing box.
//   IoError             - an operating-system error (std::error_code) plus optional context.
//   DatabaseError       - abstract interface of an error reported by the server (a StdError
//                         too); drivers derive from it and supply message/code/kind.
//   Error               - the one error type of the runtime and the driver: a std::variant of
//                         twenty payload structs (Error::Configuration ... Error::BeginFailed),
//                         in variant-index order. Copyable (payloads are shared), and a
//                         StdError itself, so it can be boxed and recovered with downcast<>.
//
// Protocol errors (malformed data from the peer) are built with VORN_PROTOCOL_ERROR, which
// appends " (module::path:LINE)" to the formatted message.
#include <cstddef>
#include <expected>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/core.h>
#include <fmt/format.h>

namespace vorn_core::migrate::error {
class MigrateError;
}

namespace vorn_core::error {

class StdError {
 public:
  virtual ~StdError() = default;
  virtual std::string display() const = 0;
  virtual std::string debug() const = 0;
  // The wrapped error, if any; it lives as long as this object.
  virtual const StdError* source() const { return nullptr; }

 protected:
  StdError() = default;
  StdError(const StdError&) = default;
  StdError(StdError&&) = default;
  StdError& operator=(const StdError&) = default;
  StdError& operator=(StdError&&) = default;
};

using BoxDynError = std::shared_ptr<const StdError>;

// The display text of an I/O error in messages: for an operating-system
// error the platform's strerror text followed by the error number, as in
// "No such file or directory (os error 2)" (the form the compiler's own
// tools print); for any other error its message.
std::string io_error_display(const std::error_code& ec);
// The debug form of an I/O error, as the compiler's standard library prints
// one: `Os { code: 2, kind: NotFound, message: "No such file or directory" }`
// (any other error: `Custom { kind: Other, error: "message" }`).
std::string io_error_debug(const std::error_code& ec);


// The debug form of a text: quoted, with quotes, backslashes and control characters escaped.
std::string debug_quote(std::string_view text);

// An error object that is just a text (what a plain text becomes when boxed).
class MessageError final : public StdError {
 public:
  explicit MessageError(std::string text) : text_(std::move(text)) {}
  std::string display() const override { return text_; }
  std::string debug() const override { return debug_quote(text_); }

 private:
  std::string text_;
};

template <class E>
concept ErrorObject = std::derived_from<std::remove_cvref_t<E>, StdError>;

// Boxes an error value, a shared pointer to one, an existing box or a text.
template <class E>
BoxDynError box_error(E&& e) {
  using D = std::remove_cvref_t<E>;
  if constexpr (std::is_same_v<D, BoxDynError>) {
    return std::forward<E>(e);
  } else if constexpr (std::is_convertible_v<D, BoxDynError>) {
    return BoxDynError(std::forward<E>(e));
  } else if constexpr (ErrorObject<D>) {
    return std::make_shared<const D>(std::forward<E>(e));
  } else {
    static_assert(std::is_convertible_v<E, std::string_view>, "box_error needs an error object or a text");
    return std::make_shared<const MessageError>(std::string(std::string_view(e)));
  }
}

// Recovers the concrete type of a boxed error (null when it is of another type).
template <class T>
const T* downcast(const BoxDynError& e) {
  return dynamic_cast<const T*>(e.get());
}

// An I/O error: an error code (an operating-system error or a kind of
// vorn_core::io::error) with an optional description of what was being done,
// or, made by with_message, a code whose display is a text of its own (the
// buffered socket's "expected to read 10 bytes, got 4 bytes at EOF").
class IoError final : public StdError {
 public:
  IoError(std::error_code code, std::string context = {}) : code_(code), context_(std::move(context)) {}
  static IoError with_message(std::error_code code, std::string message) {
    IoError e(code, std::move(message));
    e.custom_ = true;
    return e;
  }
  std::error_code code() const { return code_; }
  const std::string& context() const { return context_; }
  std::string display() const override;
  std::string debug() const override;

 private:
  std::error_code code_;
  std::string context_;
  bool custom_ = false;  // context_ is the whole message
};

enum class DatabaseErrorKind : std::uint8_t {
  UniqueViolation = 0,
  ForeignKeyViolation = 1,
  NotNullViolation = 2,
  CheckViolation = 3,
  Other = 4,
};

// An error reported by the database server. Implementors supply display(), debug(),
// message(), code() and kind(); the rest have defaults. Viewed as a standard error it
// reports no source of its own.
class DatabaseError : public StdError {
 public:
  virtual std::string_view message() const = 0;
  virtual std::optional<std::string> code() const = 0;
  virtual DatabaseErrorKind kind() const = 0;

  virtual bool is_transient_in_connect_phase() const { return false; }
  virtual std::optional<std::string_view> constraint() const { return std::nullopt; }
  virtual std::optional<std::string_view> table() const { return std::nullopt; }

  const StdError& as_error() const { return *this; }
  bool is_unique_violation() const { return kind() == DatabaseErrorKind::UniqueViolation; }
  bool is_foreign_key_violation() const { return kind() == DatabaseErrorKind::ForeignKeyViolation; }
  bool is_check_violation() const { return kind() == DatabaseErrorKind::CheckViolation; }

  const StdError* source() const final { return nullptr; }
};

// Hands a boxed database error over as a generic boxed error.
inline BoxDynError into_error(std::shared_ptr<const DatabaseError> e) { return e; }

class Error final : public StdError {
 public:
  struct Configuration { BoxDynError source; };
  struct InvalidArgument { std::string message; };
  struct Database { std::shared_ptr<const DatabaseError> error; };
  struct Io { IoError error; };
  struct Tls { BoxDynError source; };
  struct Protocol { std::string message; };
  struct RowNotFound {};
  struct TypeNotFound { std::string type_name; };
  struct ColumnIndexOutOfBounds { std::size_t index; std::size_t len; };
  struct ColumnNotFound { std::string name; };
  struct ColumnDecode { std::string index; BoxDynError source; };
  struct Encode { BoxDynError source; };
  struct Decode { BoxDynError source; };
  struct AnyDriverError { BoxDynError source; };
  struct PoolTimedOut {};
  struct PoolClosed {};
  struct WorkerCrashed {};
  struct Migrate { std::shared_ptr<const migrate::error::MigrateError> error; };
  struct InvalidSavePointStatement {};
  struct BeginFailed {};

  using Variant = std::variant<Configuration, InvalidArgument, Database, Io, Tls, Protocol, RowNotFound,
                               TypeNotFound, ColumnIndexOutOfBounds, ColumnNotFound, ColumnDecode, Encode,
                               Decode, AnyDriverError, PoolTimedOut, PoolClosed, WorkerCrashed, Migrate,
                               InvalidSavePointStatement, BeginFailed>;

  // The variant index, in declaration order.
  enum class Kind : std::uint8_t {
    Configuration, InvalidArgument, Database, Io, Tls, Protocol, RowNotFound, TypeNotFound,
    ColumnIndexOutOfBounds, ColumnNotFound, ColumnDecode, Encode, Decode, AnyDriverError, PoolTimedOut,
    PoolClosed, WorkerCrashed, Migrate, InvalidSavePointStatement, BeginFailed,
  };

  // Any payload struct converts implicitly: `return std::unexpected(Error::RowNotFound{});`.
  template <class V>
    requires(std::is_constructible_v<Variant, V &&> &&
             !std::is_same_v<std::remove_cvref_t<V>, Error> &&
             !std::derived_from<std::remove_cvref_t<V>, DatabaseError>)
  Error(V&& v) : v_(std::forward<V>(v)) {}

  // I/O errors convert implicitly.
  Error(std::error_code code) : v_(Io{IoError(code)}) {}
  Error(IoError e) : v_(Io{std::move(e)}) {}

  // Database errors convert implicitly (boxed as DatabaseError objects).
  template <class D>
    requires std::derived_from<std::remove_cvref_t<D>, DatabaseError>
  Error(D&& d) : v_(Database{std::make_shared<const std::remove_cvref_t<D>>(std::forward<D>(d))}) {}
  Error(std::shared_ptr<const DatabaseError> d) : v_(Database{std::move(d)}) {}

  Error(std::shared_ptr<const migrate::error::MigrateError> m) : v_(Migrate{std::move(m)}) {}

  Error(const Error&) = default;
  Error(Error&&) = default;
  Error& operator=(const Error&) = default;
  Error& operator=(Error&&) = default;
  ~Error() override = default;

  // Error::Configuration / Error::Tls / Error::Encode / Error::Decode from an error value,
  // a BoxDynError or a text.
  template <class E>
  static Error config(E&& e) { return Error(Configuration{box_error(std::forward<E>(e))}); }
  template <class E>
  static Error tls(E&& e) { return Error(Tls{box_error(std::forward<E>(e))}); }
  template <class E>
  static Error encode(E&& e) { return Error(Encode{box_error(std::forward<E>(e))}); }
  template <class E>
  static Error decode(E&& e) { return Error(Decode{box_error(std::forward<E>(e))}); }

  static Error invalid_argument(std::string message) { return Error(InvalidArgument{std::move(message)}); }
  // Error::Protocol holding exactly this text.
  static Error protocol(std::string message) { return Error(Protocol{std::move(message)}); }
  // Error::Protocol holding "message (module:line)"; use VORN_PROTOCOL_ERROR.
  static Error protocol_at(std::string_view module, int line, std::string_view message);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const Variant& variant() const { return v_; }
  template <class V>
  bool is() const { return std::holds_alternative<V>(v_); }
  template <class V>
  const V* get_if() const { return std::get_if<V>(&v_); }

  std::string display() const override;
  std::string debug() const override;
  const StdError* source() const override;

  // Boxes this error as a generic error object (recover it with downcast<Error>).
  BoxDynError into_box() && { return std::make_shared<const Error>(std::move(*this)); }
  BoxDynError into_box() const& { return std::make_shared<const Error>(*this); }

 private:
  Variant v_;
};

template <class T>
using Result = std::expected<T, Error>;

}  // namespace vorn_core::error

// Builds an Error::Protocol whose text is the formatted message followed by
// " (module:LINE)", LINE being the line of the raising call:
//   return std::unexpected(VORN_PROTOCOL_ERROR("vorn_core::io::buf", "expected NUL in byte sequence"));
#define VORN_PROTOCOL_ERROR(module, ...) \
  ::vorn_core::error::Error::protocol_at((module), __LINE__, ::fmt::format(__VA_ARGS__))

// Prints every error object by its display text (width and precision apply).
template <class T>
  requires std::derived_from<T, vorn_core::error::StdError>
struct fmt::formatter<T, char> : fmt::formatter<std::string_view, char> {
  template <class Ctx>
  auto format(const T& e, Ctx& ctx) const {
    const std::string text = e.display();
    return fmt::formatter<std::string_view, char>::format(std::string_view(text), ctx);
  }
};
