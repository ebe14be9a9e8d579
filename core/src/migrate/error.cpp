/*
 * Renders a MigrateError as a user message or a debug form, and exposes the error that caused it.
 * Each of the three methods visits the variant v_ with a set of lambdas, one chosen by the payload
 * type held. Payloads that wrap another error pass the call on to it, so its text ends up inside
 * this one's.
 */
#include "core/src/migrate/error.hpp"

#include <fmt/format.h>

namespace vorn_core::migrate::error {

namespace {

// Merges several lambdas into one callable for std::visit. The using declaration brings their call
// operators into one overload set; without it, a call would be ambiguous between the bases.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// A null box gives an empty text, so the message stops after "while resolving migrations: "; the
// debug form below shows "Source(None)".
std::string box_display(const BoxDynError& e) { return e ? e->display() : std::string(); }
std::string box_debug(const BoxDynError& e) { return e ? e->debug() : std::string("None"); }

}  // namespace

// There is no catch-all lambda here or in debug, so a payload type added to the variant does not
// compile until both handle it. std::visit needs one return type from all lambdas, which is why
// plain literals are wrapped in std::string.
std::string MigrateError::display() const {
  return std::visit(
      Overloaded{
          [](const Execute& p) { return "while executing migrations: " + p.error.display(); },
          [](const ExecuteMigration& p) {
            return fmt::format("while executing migration {}: {}", p.version, p.error.display());
          },
          [](const Source& p) { return "while resolving migrations: " + box_display(p.source); },
          [](const VersionMissing& p) {
            return fmt::format("migration {} was previously applied but is missing in the resolved migrations",
                               p.version);
          },
          [](const VersionMismatch& p) {
            return fmt::format("migration {} was previously applied but has been modified", p.version);
          },
          [](const VersionNotPresent& p) {
            return fmt::format("migration {} is not present in the migration source", p.version);
          },
          [](const VersionTooOld& p) {
            return fmt::format("migration {} is older than the latest applied migration {}", p.version, p.latest);
          },
          [](const VersionTooNew& p) {
            return fmt::format("migration {} is newer than the latest applied migration {}", p.version, p.latest);
          },
          [](const ForceNotSupported&) {
            return std::string("database driver does not support force-dropping a database (Only PostgreSQL)");
          },
          [](const InvalidMixReversibleAndSimple&) {
            return std::string(
                "cannot mix reversible migrations with simple migrations. All migrations should be reversible or "
                "simple migrations");
          },
          [](const Dirty& p) {
            return fmt::format("migration {} is partially applied; fix and remove row from `_vorn_migrations` table",
                               p.version);
          },
      },
      v_);
}

std::string MigrateError::debug() const {
  return std::visit(
      Overloaded{
          [](const Execute& p) { return "Execute(" + p.error.debug() + ")"; },
          [](const ExecuteMigration& p) {
            // The debug form follows the member order, error then version, while the display text
            // puts the version first.
            return fmt::format("ExecuteMigration({}, {})", p.error.debug(), p.version);
          },
          [](const Source& p) { return "Source(" + box_debug(p.source) + ")"; },
          [](const VersionMissing& p) { return fmt::format("VersionMissing({})", p.version); },
          [](const VersionMismatch& p) { return fmt::format("VersionMismatch({})", p.version); },
          [](const VersionNotPresent& p) { return fmt::format("VersionNotPresent({})", p.version); },
          [](const VersionTooOld& p) { return fmt::format("VersionTooOld({}, {})", p.version, p.latest); },
          [](const VersionTooNew& p) { return fmt::format("VersionTooNew({}, {})", p.version, p.latest); },
          [](const ForceNotSupported&) { return std::string("ForceNotSupported"); },
          [](const InvalidMixReversibleAndSimple&) { return std::string("InvalidMixReversibleAndSimple"); },
          [](const Dirty& p) { return fmt::format("Dirty({})", p.version); },
      },
      v_);
}

// The result is borrowed: for Execute and ExecuteMigration it points into v_, so it is valid only
// while this object lives and is not reassigned. For Source it may be null when the box is empty.
const vorn_core::error::StdError* MigrateError::source() const {
  using vorn_core::error::StdError;
  // A lambda for an exact payload type wins over the generic one. A new payload that wraps an
  // error needs its own lambda here, because the generic one would quietly return null for it.
  return std::visit(Overloaded{
                        [](const Execute& p) -> const StdError* { return &p.error; },
                        [](const ExecuteMigration& p) -> const StdError* { return &p.error; },
                        [](const Source& p) -> const StdError* { return p.source.get(); },
                        [](const auto&) -> const StdError* { return nullptr; },
                    },
                    v_);
}

}  // namespace vorn_core::migrate::error
