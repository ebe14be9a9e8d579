/*
 * Carries the reason a migration run failed, together with the versions or inner error that belong
 * to it. Code that detects a failure returns a payload struct, which converts to MigrateError;
 * callers branch on it with is or get_if, or consume it with into_error, which moves it into a
 * shared constant object.
 */
#pragma once
// The error of applying migrations: a std::variant of eleven payload structs, in
// variant-index order. It is a StdError, carried boxed by Error::Migrate.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "core/src/error.hpp"

namespace vorn_core::migrate::error {

using vorn_core::error::BoxDynError;
using vorn_core::error::Error;

class MigrateError final : public vorn_core::error::StdError {
 public:
  struct Execute { Error error; };
  struct ExecuteMigration { Error error; std::int64_t version; };
  struct Source { BoxDynError source; };
  struct VersionMissing { std::int64_t version; };
  struct VersionMismatch { std::int64_t version; };
  struct VersionNotPresent { std::int64_t version; };
  // Both members have the same type, so swapped arguments compile; display prints version first
  // and latest second.
  struct VersionTooOld { std::int64_t version; std::int64_t latest; };
  struct VersionTooNew { std::int64_t version; std::int64_t latest; };
  struct ForceNotSupported {};
  struct InvalidMixReversibleAndSimple {};
  struct Dirty { std::int64_t version; };

  using Variant = std::variant<Execute, ExecuteMigration, Source, VersionMissing, VersionMismatch,
                               VersionNotPresent, VersionTooOld, VersionTooNew, ForceNotSupported,
                               InvalidMixReversibleAndSimple, Dirty>;

  // Not explicit, so a payload such as VersionMissing{7} converts by itself. The second condition
  // leaves MigrateError out, so copying a non-const one goes to the copy constructor.
  template <class V>
    requires(std::is_constructible_v<Variant, V &&> && !std::is_same_v<std::remove_cvref_t<V>, MigrateError>)
  MigrateError(V&& v) : v_(std::forward<V>(v)) {}

  MigrateError(const MigrateError&) = default;
  // Declared because the destructor below would otherwise suppress the implicit move, and
  // into_error would copy.
  MigrateError(MigrateError&&) = default;
  MigrateError& operator=(const MigrateError&) = default;
  MigrateError& operator=(MigrateError&&) = default;
  ~MigrateError() override = default;

  const Variant& variant() const { return v_; }
  template <class V>
  bool is() const { return std::holds_alternative<V>(v_); }
  // The pointer refers into v_, and is null when another payload is held.
  template <class V>
  const V* get_if() const { return std::get_if<V>(&v_); }

  std::string display() const override;
  std::string debug() const override;
  const vorn_core::error::StdError* source() const override;

  // Wraps this error as Error::Migrate.
  Error into_error() && { return Error(std::make_shared<const MigrateError>(std::move(*this))); }

 private:
  Variant v_;
};

}  // namespace vorn_core::migrate::error
