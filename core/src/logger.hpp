#pragma once
// Statement logging: one event per statement, when it ends.
//
// QueryLogger is created when a statement is sent, counts rows while results
// arrive, and emits at most one event when it is finished or destroyed. The
// statement is slow when it took at least settings.slow_threshold (exactly the
// threshold counts); the event is then at slow_level with the fixed message and
// the threshold, else at normal_level. A level filter of Off, or no listening
// sink (log::listener), ends it after two clock readings and a comparison: the
// summary and the statement text are built only for a listener.
//
// Target "vorn::query", module path "vorn_core::logger". Fields in order:
//   message        "slow statement: execution time exceeded alert threshold" (slow only)
//   summary        the first four words of the SQL; " …" appended when that is not the SQL
//   db.statement   "\n\n{sql}\n" when the summary differs from the SQL, else ""
//   rows_affected, rows_returned, elapsed (debug duration, "1.5ms"), elapsed_secs,
//   slow_threshold (slow only)
// QueryEvent::to_text() is the one-line form: the message bare, every other field
// as name=value in debug form (texts quoted, numbers in decimal, durations with unit).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/src/connection.hpp"
#include "core/src/log.hpp"

namespace vorn_core::logger {

inline constexpr std::string_view kTarget = "vorn::query";
inline constexpr std::string_view kModulePath = "vorn_core::logger";
inline constexpr std::string_view kSlowMessage = "slow statement: execution time exceeded alert threshold";

using Duration = std::chrono::nanoseconds;

struct QueryEvent {
  log::Level level;
  std::string_view target = kTarget;
  std::string_view module_path = kModulePath;
  const char* file = __FILE__;
  int line = 0;
  bool slow = false;
  std::string summary;
  std::string statement;
  std::uint64_t rows_affected = 0;
  std::uint64_t rows_returned = 0;
  Duration elapsed{};
  Duration slow_threshold{};

  // (name, value in debug form) in field order; "message" is bare.
  std::vector<std::pair<std::string_view, std::string>> fields() const;
  std::string to_text() const;
};

std::string parse_query_summary(std::string_view sql);
std::optional<log::Level> private_level_filter_to_levels(log::LevelFilter filter);

// The debug form of a duration: "100ns", "15µs", "1.5ms", "2s", "1.000000001s".
std::string debug_duration(Duration d);
// The debug form of a float: shortest round trip, "2.0", "0.0015", "1e-5".
std::string debug_f64(double v);

class QueryLogger {
 public:
  using Clock = std::chrono::steady_clock;

  // `sql` must outlive the logger.
  QueryLogger(std::string_view sql, connection::LogSettings settings);
  ~QueryLogger();
  QueryLogger(QueryLogger&& other) noexcept;
  QueryLogger(const QueryLogger&) = delete;
  QueryLogger& operator=(const QueryLogger&) = delete;
  QueryLogger& operator=(QueryLogger&&) = delete;

  void increment_rows_returned() { ++rows_returned_; }
  void increase_rows_affected(std::uint64_t n) { rows_affected_ += n; }
  std::uint64_t rows_returned() const { return rows_returned_; }
  std::uint64_t rows_affected() const { return rows_affected_; }

  // Emits the event (at most once per logger).
  void finish();

 private:
  std::string_view sql_;
  std::uint64_t rows_returned_ = 0;
  std::uint64_t rows_affected_ = 0;
  Clock::time_point start_;
  connection::LogSettings settings_;
  bool finished_ = false;
};

}  // namespace vorn_core::logger
