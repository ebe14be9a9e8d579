/*
 * Turns JSON text into values and back, handing failures over as an Error in the returned Result.
 * parse measures the nesting of the text before nlohmann sees it, and both writers go through one
 * dump helper that catches the library's exceptions. The read functions test the stored kind first
 * and the range second, then build their message with the Error factories, which name the
 * offending value through unexpected_text.
 */
#include "core/src/json.hpp"

#include <fmt/format.h>

namespace vorn_core::json {

Error Error::missing_field(std::string_view name) { return Error(fmt::format("missing field `{}`", name)); }

Error Error::invalid_type(const Value& found, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", unexpected_text(found), expected));
}

// For a value of the right kind that is out of range: read_unsigned on -1 with "usize" gives
// "invalid value: integer `-1`, expected usize". A wrong kind goes to invalid_type instead.
Error Error::invalid_value(const Value& found, std::string_view expected) {
  return Error(fmt::format("invalid value: {}, expected {}", unexpected_text(found), expected));
}

Error Error::invalid_length(std::size_t len, std::string_view expected) {
  return Error(fmt::format("invalid length {}, expected {}", len, expected));
}

Error Error::unknown_variant(std::string_view found, std::span<const std::string_view> expected) {
  std::string list;
  if (expected.empty()) {
    list = "no variants";
  } else if (expected.size() == 1) {
    list = fmt::format("`{}`", expected[0]);
  } else if (expected.size() == 2) {
    list = fmt::format("`{}` or `{}`", expected[0], expected[1]);
  } else {
    list = "one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (i) list += ", ";
      list += fmt::format("`{}`", expected[i]);
    }
  }
  return Error(fmt::format("unknown variant `{}`, expected {}", found, list));
}

std::string unexpected_text(const Value& v) {
  // The kind is settled before any get<>, so each one reads the type that is stored and converts
  // nothing.
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Value::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Value::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    // dump keeps the JSON spelling: 1.0 shows as "1.0", where fmt would print "1" and make it look
    // like an integer.
    case Value::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case Value::value_t::string: return "string " + vorn_core::error::debug_quote(v.get_ref<const std::string&>());
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    case Value::value_t::binary: return "byte array";
    case Value::value_t::discarded: return "discarded value";
  }
  return "value";
}

namespace {

// Values nested deeper than this are refused before parsing: copying, comparing or
// printing a generic value recurses once per level, and a hostile file must not be
// able to exhaust the stack of the compiler process.
constexpr std::size_t kMaxDepth = 128;

// Scans once, without recursion, counting the brackets open outside strings: 128 levels pass and
// the 129th opener fails. It does not judge syntax, so "[}" passes here and is left to the parser.
std::optional<Error> check_depth(std::string_view text) {
  std::size_t depth = 0, line = 1, column = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
    }
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) {
        return Error(fmt::format("recursion limit exceeded at line {}, column {}", line, column));
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth > 0 test above keeps a stray closer from wrapping the unsigned count.
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

[[nodiscard]] Result<Value> parse(std::string_view text) {
  if (auto too_deep = check_depth(text)) return std::unexpected(std::move(*too_deep));
  try {
    return Value::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    // This views text owned by the exception, so it is copied into the Error before the handler
    // ends.
    std::string_view what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag; keep the description.
    if (!what.empty() && what.front() == '[') {
      if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    return std::unexpected(Error(std::string(what)));
  } catch (const std::exception& e) {
    return std::unexpected(Error(e.what()));
  }
}

namespace {

[[nodiscard]] Result<std::string> dump(const Ordered& value, int indent) {
  try {
    // The strict handler makes nlohmann throw on invalid UTF-8 instead of replacing or dropping
    // bytes; the catch below turns that into an Error.
    return value.dump(indent, ' ', false, Ordered::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(Error("cannot write JSON: a text is not valid UTF-8"));
  } catch (const std::exception& e) {
    return std::unexpected(Error(fmt::format("cannot write JSON: {}", e.what())));
  }
}

}  // namespace

[[nodiscard]] Result<std::string> to_pretty(const Ordered& value) { return dump(value, 2); }
// A negative indent makes nlohmann write no line breaks at all.
[[nodiscard]] Result<std::string> to_compact(const Ordered& value) { return dump(value, -1); }

// The unsigned test comes first because is_number_integer is also true for unsigned values; the
// second branch therefore sees only signed storage. nlohmann parses integers too large for 64 bits
// as floats, so those end as an invalid type.
[[nodiscard]] Result<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view expected) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > max) return std::unexpected(Error::invalid_value(v, expected));
    return n;
  }
  // A negative integer is an integer of the wrong range; a float is the wrong kind even
  // when it has no fractional part (1.0 is not a count).
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    // The sign is tested before the cast: -1 would become 18446744073709551615 and pass when max
    // is UINT64_MAX.
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return std::unexpected(Error::invalid_value(v, expected));
    return static_cast<std::uint64_t>(n);
  }
  return std::unexpected(Error::invalid_type(v, expected));
}

[[nodiscard]] Result<std::int64_t> read_i64(const Value& v) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    // 9223372036854775807 passes and 9223372036854775808 is refused; the cast below would turn the
    // latter negative.
    if (n > static_cast<std::uint64_t>(INT64_MAX)) return std::unexpected(Error::invalid_value(v, "i64"));
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::unexpected(Error::invalid_type(v, "i64"));
}

[[nodiscard]] Result<std::string> read_string(const Value& v, std::string_view expected) {
  if (!v.is_string()) return std::unexpected(Error::invalid_type(v, expected));
  return v.get_ref<const std::string&>();
}

[[nodiscard]] Result<bool> read_bool(const Value& v) {
  if (!v.is_boolean()) return std::unexpected(Error::invalid_type(v, "a boolean"));
  return v.get<bool>();
}

// A null succeeds with an empty optional, so callers can tell it from a failed read.
[[nodiscard]] Result<std::optional<bool>> read_optional_bool(const Value& v) {
  if (v.is_null()) return std::optional<bool>();
  if (!v.is_boolean()) return std::unexpected(Error::invalid_type(v, "a boolean"));
  return std::optional<bool>(v.get<bool>());
}

}  // namespace vorn_core::json
