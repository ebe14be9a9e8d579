/*
 * Times a statement and reports it to the installed sink as a QueryEvent. finish chooses the slow
 * or normal level, asks log::listener for a sink, and builds the texts only once it has one; the
 * destructor calls finish for a logger that was not finished by hand. QueryEvent::fields renders
 * the values through the debug helpers, and to_text joins them into one line.
 */
#include "core/src/logger.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/src/error.hpp"

namespace vorn_core::logger {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Rust's Debug for Duration: integer part, then the fraction without trailing
// zeros (up to nine digits), then the unit.
std::string with_fraction(std::uint64_t whole, std::uint64_t frac, std::uint64_t frac_digits, std::string_view unit) {
  std::string out = std::to_string(whole);
  if (frac != 0) {
    // Padding keeps the place value of the fraction: 1'000'000'001 ns leaves frac 1, padded to
    // "000000001", for "1.000000001s". 1'500'000 ns leaves "500000", which is trimmed to "5", for
    // "1.5ms".
    std::string digits = fmt::format("{:0{}}", frac, frac_digits);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += '.';
    out += digits;
  }
  out += unit;
  return out;
}

}  // namespace

std::string debug_duration(Duration d) {
  // A negative duration counts as zero; cast directly, it would wrap to a huge unsigned number.
  const auto ns = static_cast<std::uint64_t>(d.count() < 0 ? 0 : d.count());
  if (ns >= 1'000'000'000) return with_fraction(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return with_fraction(ns / 1'000'000, ns % 1'000'000, 6, "ms");
  if (ns >= 1'000) return with_fraction(ns / 1'000, ns % 1'000, 3, "\u00b5s");
  return std::to_string(ns) + "ns";
}

std::string debug_f64(double v) {
  // NaN and infinity return first, or the ".0" suffix at the end would be added to their text.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::string s = fmt::format("{}", v);
  auto e = s.find('e');
  if (e != std::string::npos) {
    // "1e-05" -> "1e-5", "1e+16" -> "1e16"
    std::string mantissa = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    bool negative = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    return mantissa + "e" + (negative ? "-" : "") + exp;
  }
  // fmt prints 2.0 as "2", which gains ".0" here. Exponent forms have already returned, so "1e16"
  // stays as it is.
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// Any run of whitespace becomes one space: "SELECT  *\nFROM users WHERE id = 1" gives "SELECT *
// FROM users". Blank text gives an empty string.
std::string parse_query_summary(std::string_view sql) {
  std::string out;
  int words = 0;
  std::size_t i = 0;
  while (i < sql.size() && words < 4) {
    while (i < sql.size() && is_space(sql[i])) ++i;
    if (i == sql.size()) break;
    std::size_t start = i;
    while (i < sql.size() && !is_space(sql[i])) ++i;
    if (words++ > 0) out += ' ';
    out.append(sql.substr(start, i - start));
  }
  return out;
}

std::optional<log::Level> private_level_filter_to_levels(log::LevelFilter filter) {
  switch (filter) {
    case log::LevelFilter::Off: return std::nullopt;
    case log::LevelFilter::Error: return log::Level::Error;
    case log::LevelFilter::Warn: return log::Level::Warn;
    case log::LevelFilter::Info: return log::Level::Info;
    case log::LevelFilter::Debug: return log::Level::Debug;
    case log::LevelFilter::Trace: return log::Level::Trace;
  }
  return std::nullopt;
}

// The names are views of string literals and the values are new strings, so the result can outlive
// the event.
std::vector<std::pair<std::string_view, std::string>> QueryEvent::fields() const {
  std::vector<std::pair<std::string_view, std::string>> out;
  if (slow) out.emplace_back("message", std::string(kSlowMessage));
  out.emplace_back("summary", error::debug_quote(summary));
  out.emplace_back("db.statement", error::debug_quote(statement));
  out.emplace_back("rows_affected", std::to_string(rows_affected));
  out.emplace_back("rows_returned", std::to_string(rows_returned));
  out.emplace_back("elapsed", debug_duration(elapsed));
  out.emplace_back("elapsed_secs", debug_f64(std::chrono::duration<double>(elapsed).count()));
  if (slow) out.emplace_back("slow_threshold", debug_duration(slow_threshold));
  return out;
}

std::string QueryEvent::to_text() const {
  std::string out;
  for (const auto& [name, value] : fields()) {
    if (!out.empty()) out += ' ';
    if (name == "message") {
      out += value;
    } else {
      out += name;
      out += '=';
      out += value;
    }
  }
  return out;
}

QueryLogger::QueryLogger(std::string_view sql, connection::LogSettings settings)
    : sql_(sql), start_(Clock::now()), settings_(settings) {}

// start_ is carried over, so the elapsed time still counts from the first logger's construction.
QueryLogger::QueryLogger(QueryLogger&& other) noexcept
    : sql_(other.sql_),
      rows_returned_(other.rows_returned_),
      rows_affected_(other.rows_affected_),
      start_(other.start_),
      settings_(other.settings_),
      finished_(other.finished_) {
  other.finished_ = true;  // the moved-from logger reports nothing
}

QueryLogger::~QueryLogger() {
  // A sink that throws must not take the statement (or the compiler) down with it.
  try {
    finish();
  } catch (...) {
  }
}

void QueryLogger::finish() {
  if (finished_) return;
  // Set before the sink is called: if query_event throws out of an explicit finish, the destructor
  // will not send the event again.
  finished_ = true;
  const Duration elapsed = std::chrono::duration_cast<Duration>(Clock::now() - start_);
  const bool slow = elapsed >= settings_.slow_threshold;
  const auto level = private_level_filter_to_levels(slow ? settings_.slow_level : settings_.normal_level);
  if (!level) return;
  auto sink = log::listener(*level, kTarget);
  if (!sink) return;

  QueryEvent event{.level = *level, .line = __LINE__};
  event.slow = slow;
  event.summary = parse_query_summary(sql_);
  // This compares text, not word counts: "SELECT  1" has only two words, but its summary has a
  // single space, so the ellipsis and the full statement are added.
  if (event.summary != sql_) {
    event.summary += " \u2026";
    event.statement = fmt::format("\n\n{}\n", sql_);
  }
  event.rows_affected = rows_affected_;
  event.rows_returned = rows_returned_;
  event.elapsed = elapsed;
  event.slow_threshold = settings_.slow_threshold;
  // The event is a local object, so a sink has to copy whatever it keeps after this call.
  sink->query_event(event);
}

}  // namespace vorn_core::logger
