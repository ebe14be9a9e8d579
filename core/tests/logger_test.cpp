/*
 * Checks when a query logger reports, at which level, and what its event contains. A logger gets
 * the statement and the settings, gathers row counts, and reports at most once, on finish() or
 * when it goes out of scope; tests therefore keep it in an inner block and look at the sink after
 * the block. The events land in a capturing sink that a guard object installs. Thresholds of zero
 * or a year decide what counts as slow, so no test has to sleep.
 */
#include "core/src/logger.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using vorn_core::connection::LogSettings;
using vorn_core::log::Level;
using vorn_core::log::LevelFilter;
using vorn_core::logger::QueryEvent;
using vorn_core::logger::QueryLogger;
using namespace std::chrono_literals;

namespace {

// Captures events up to a maximum level, for target "vorn::query" only.
struct CaptureSink : vorn_core::log::Sink {
  // Levels grow from Error to Trace, so the sink accepts this level and the more severe ones. With
  // Info, Warn passes and Debug doesn't.
  Level max = Level::Trace;
  std::vector<QueryEvent> events;
  // Counts the calls of enabled(), so a test can show that the logger stopped before asking.
  int asked = 0;
  bool enabled(Level level, std::string_view target) const override {
    // enabled() is const in the interface, so the count is written through a cast. The sinks made
    // here are not const objects, which keeps the write well defined.
    ++const_cast<CaptureSink*>(this)->asked;
    return target == "vorn::query" && level <= max;
  }
  // Tests read these copies after the logger is gone, so an event must not refer to memory the
  // logger owned.
  void query_event(const QueryEvent& e) override { events.push_back(e); }
};

// Installs a sink for the length of a scope. The destructor sets no sink rather than the previous
// one, so two of these must not be nested.
struct WithSink {
  std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
  WithSink() { vorn_core::log::set_sink(sink); }
  ~WithSink() { vorn_core::log::set_sink(nullptr); }
};

// 365 days are about 3.2e16 nanoseconds, which fits in 64 bits and is far longer than a test can
// run.
constexpr auto kHuge = std::chrono::nanoseconds(std::chrono::hours(24 * 365));

LogSettings settings(LevelFilter normal, LevelFilter slow, std::chrono::nanoseconds threshold) {
  return LogSettings{normal, slow, threshold};
}

// The summary is the first four words. If it differs from the statement in any way, it gets an
// ellipsis and the full text goes into the statement field, between two newlines and one. "SELECT
// 1\n" differs only by its last newline, yet counts as shortened; "SELECT 1" is its own summary,
// so the field stays empty.
TEST(QueryLogger, SummaryAndStatementText) {
  struct Case {
    std::string_view sql, summary, statement;
  };
  for (const Case& c : {
           Case{"SELECT 1", "SELECT 1", ""},
           Case{"SELECT * FROM users WHERE id = ?", "SELECT * FROM users \u2026",
                "\n\nSELECT * FROM users WHERE id = ?\n"},
           Case{"SELECT 1\n", "SELECT 1 \u2026", "\n\nSELECT 1\n\n"},
           Case{"  \t", " \u2026", "\n\n  \t\n"},
       }) {
    // A new sink for each row, so the count of one below covers this row's logger alone.
    WithSink w;
    { QueryLogger logger(c.sql, settings(LevelFilter::Debug, LevelFilter::Warn, kHuge)); }
    ASSERT_EQ(w.sink->events.size(), 1u) << c.sql;
    const QueryEvent& e = w.sink->events[0];
    EXPECT_EQ(e.summary, c.summary) << c.sql;
    EXPECT_EQ(e.statement, c.statement) << c.sql;
    EXPECT_EQ(e.level, Level::Debug);
    EXPECT_FALSE(e.slow);
    EXPECT_EQ(e.target, "vorn::query");
    EXPECT_EQ(e.module_path, "vorn_core::logger");
  }
  // Runs of blanks, tabs and newlines become one space, and the fifth word, "e", is dropped.
  EXPECT_EQ(vorn_core::logger::parse_query_summary("  a   b\tc\nd e "), "a b c d");
}

// The threshold first selects the normal or the slow level; that level may then be Off or be
// turned down by the sink. A normal level of Off therefore doesn't silence slow statements.
TEST(QueryLogger, SlowRuleAndLevels) {
  struct Case {
    const char* name;
    LogSettings settings;
    Level sink_max;
    std::optional<Level> level;  // none: no event
    bool slow;
  };
  const std::vector<Case> cases = {
      {"threshold 0 is always slow", settings(LevelFilter::Debug, LevelFilter::Warn, 0ns), Level::Trace, Level::Warn,
       true},
      {"huge threshold is never slow", settings(LevelFilter::Debug, LevelFilter::Warn, kHuge), Level::Trace,
       Level::Debug, false},
      {"normal Off: a fast statement is silent", settings(LevelFilter::Off, LevelFilter::Warn, kHuge), Level::Trace,
       std::nullopt, false},
      {"normal Off: a slow one is still logged", settings(LevelFilter::Off, LevelFilter::Error, 0ns), Level::Trace,
       Level::Error, true},
      {"listener at Info: fast Debug is silent", LogSettings{}, Level::Info, std::nullopt, false},
      {"listener at Info: slow Warn is heard", settings(LevelFilter::Debug, LevelFilter::Warn, 0ns), Level::Info,
       Level::Warn, true},
  };
  for (const Case& c : cases) {
    WithSink w;
    w.sink->max = c.sink_max;
    {
      QueryLogger logger("SELECT 1", c.settings);
      // Affected rows add up over several calls, 3 + 4 = 7, while returned rows are counted one at
      // a time.
      logger.increase_rows_affected(3);
      logger.increase_rows_affected(4);
      logger.increment_rows_returned();
    }
    if (!c.level) {
      EXPECT_TRUE(w.sink->events.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(w.sink->events.size(), 1u) << c.name;
    const QueryEvent& e = w.sink->events[0];
    EXPECT_EQ(e.level, *c.level) << c.name;
    EXPECT_EQ(e.slow, c.slow) << c.name;
    EXPECT_EQ(e.rows_affected, 7u);
    EXPECT_EQ(e.rows_returned, 1u);
    // The order of the fields is checked too. A slow event has the six common ones, with the
    // message in front and the threshold at the end.
    std::vector<std::string_view> names;
    for (auto& [name, value] : e.fields()) names.push_back(name);
    if (c.slow) {
      EXPECT_EQ(names, (std::vector<std::string_view>{"message", "summary", "db.statement", "rows_affected",
                                                       "rows_returned", "elapsed", "elapsed_secs", "slow_threshold"}));
    } else {
      EXPECT_EQ(names, (std::vector<std::string_view>{"summary", "db.statement", "rows_affected", "rows_returned",
                                                       "elapsed", "elapsed_secs"}));
    }
  }
}

TEST(QueryLogger, NoListenerNoWorkAndOneEventPerLogger) {
  {
    // No sink at all: nothing to observe, and nothing may fail.
    QueryLogger logger("SELECT 1", LogSettings{});
  }
  WithSink w;
  {
    // The zero threshold makes this statement slow, so it is the slow level's Off that stops it.
    QueryLogger off("SELECT 1", settings(LevelFilter::Off, LevelFilter::Off, 0ns));
  }
  EXPECT_EQ(w.sink->asked, 0) << "an Off level stops before asking anyone";
  {
    // Moving hands over the duty to report. Two finish() calls and two destructors follow, and
    // together they may produce just one event.
    QueryLogger a("SELECT 1", LogSettings{});
    QueryLogger b(std::move(a));
    b.finish();
    b.finish();
  }
  EXPECT_EQ(w.sink->events.size(), 1u);
}

// The events are filled in by hand, which gives exact times. Newlines in the statement are escaped
// to keep the text on one line, and 1500us appears both as 1.5ms and as 0.0015 seconds.
TEST(QueryLogger, EventText) {
  QueryEvent slow{.level = Level::Warn};
  slow.slow = true;
  slow.summary = "SELECT * FROM users \u2026";
  slow.statement = "\n\nSELECT * FROM users WHERE id = ?\n";
  slow.rows_affected = 0;
  slow.rows_returned = 2;
  slow.elapsed = 1500us;
  slow.slow_threshold = 1s;
  EXPECT_EQ(slow.to_text(),
            "slow statement: execution time exceeded alert threshold summary=\"SELECT * FROM users \u2026\" "
            "db.statement=\"\\n\\nSELECT * FROM users WHERE id = ?\\n\" rows_affected=0 rows_returned=2 "
            "elapsed=1.5ms elapsed_secs=0.0015 slow_threshold=1s");
  QueryEvent fast{.level = Level::Debug};
  fast.summary = "SELECT 1";
  fast.elapsed = 2s;
  EXPECT_EQ(fast.to_text(),
            "summary=\"SELECT 1\" db.statement=\"\" rows_affected=0 rows_returned=0 elapsed=2s elapsed_secs=2.0");
}

// Durations use the largest unit that gives at least one, without trailing zeros: 1500ns is 1.5µs.
// Floats keep ".0" when whole and switch to an exponent when very small or large.
TEST(QueryLogger, DebugForms) {
  using vorn_core::logger::debug_duration;
  using vorn_core::logger::debug_f64;
  EXPECT_EQ(debug_duration(0ns), "0ns");
  EXPECT_EQ(debug_duration(100ns), "100ns");
  EXPECT_EQ(debug_duration(15us), "15\u00b5s");
  EXPECT_EQ(debug_duration(1500ns), "1.5\u00b5s");
  EXPECT_EQ(debug_duration(1500us), "1.5ms");
  EXPECT_EQ(debug_duration(2s), "2s");
  EXPECT_EQ(debug_duration(1s + 1ns), "1.000000001s");
  EXPECT_EQ(debug_f64(2.0), "2.0");
  EXPECT_EQ(debug_f64(0.0015), "0.0015");
  EXPECT_EQ(debug_f64(0.00001), "1e-5");
  EXPECT_EQ(debug_f64(0.0), "0.0");
  EXPECT_EQ(debug_f64(1e16), "1e16");
}

TEST(QueryLogger, LevelFilterToLevels) {
  using vorn_core::logger::private_level_filter_to_levels;
  EXPECT_EQ(private_level_filter_to_levels(LevelFilter::Off), std::nullopt);
  EXPECT_EQ(private_level_filter_to_levels(LevelFilter::Error), Level::Error);
  EXPECT_EQ(private_level_filter_to_levels(LevelFilter::Trace), Level::Trace);
  // Defaults are Debug, Warn and one second; the tests above that pass LogSettings{} rely on them.
  EXPECT_EQ(LogSettings{}, settings(LevelFilter::Debug, LevelFilter::Warn, 1s));
}

}  // namespace
