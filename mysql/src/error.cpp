/*
 * Sorts a server error packet into the driver-independent error kinds and formats it for users and
 * for debugging. All three methods just read the stored packet.
 */
#include "mysql/src/error.hpp"

#include <fmt/format.h>

namespace vorn_mysql::error {

using vorn_core::error::DatabaseErrorKind;

// Decides by error number because SQLSTATE 23000 is shared by duplicate-key, foreign-key and NOT
// NULL errors and could not tell them apart. A number not listed becomes Other.
DatabaseErrorKind MySqlDatabaseError::kind() const {
  switch (packet_.error_code) {
    case 1022:  // ER_DUP_KEY
    case 1062:  // ER_DUP_ENTRY
    case 1169:  // ER_DUP_UNIQUE
    case 1586:  // ER_DUP_ENTRY_WITH_KEY_NAME
    case 1859:  // ER_DUP_UNKNOWN_IN_INDEX
      return DatabaseErrorKind::UniqueViolation;
    case 1216:  // ER_NO_REFERENCED_ROW
    case 1217:  // ER_ROW_IS_REFERENCED
    case 1451:  // ER_ROW_IS_REFERENCED_2
    case 1452:  // ER_NO_REFERENCED_ROW_2
    case 1830:  // ER_FK_COLUMN_NOT_NULL
    case 1834:  // ER_FK_CANNOT_DELETE_PARENT
      return DatabaseErrorKind::ForeignKeyViolation;
    case 1048:  // ER_BAD_NULL_ERROR
    case 1364:  // ER_NO_DEFAULT_FOR_FIELD
      return DatabaseErrorKind::NotNullViolation;
    case 3819:  // MySQL's ER_CHECK_CONSTRAINT_VIOLATED
      return DatabaseErrorKind::CheckViolation;
    case 4025:  // MariaDB reuses this number; only SQLSTATE 23000 is its CHECK violation
      // An absent SQLSTATE compares unequal to the text, so it also gives Other.
      return packet_.sql_state == "23000" ? DatabaseErrorKind::CheckViolation : DatabaseErrorKind::Other;
    default:
      return DatabaseErrorKind::Other;
  }
}

// With number 1062, state 23000 and message "x" this gives "1062 (23000): x"; without a state,
// "1062: x".
std::string MySqlDatabaseError::display() const {
  if (packet_.sql_state) return fmt::format("{} ({}): {}", packet_.error_code, *packet_.sql_state, packet_.error_message);
  return fmt::format("{}: {}", packet_.error_code, packet_.error_message);
}

std::string MySqlDatabaseError::debug() const {
  const std::string code =
      packet_.sql_state ? "Some(" + vorn_core::error::debug_quote(*packet_.sql_state) + ")" : std::string("None");
  return fmt::format("MySqlDatabaseError {{ code: {}, number: {}, message: {} }}", code, packet_.error_code,
                     vorn_core::error::debug_quote(packet_.error_message));
}

}  // namespace vorn_mysql::error
