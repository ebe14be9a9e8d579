#pragma once
// JSON helpers shared by the describe model, the driver's column forms and the cache files.
//
// Shape:
//   Ordered  - nlohmann::ordered_json: what writers build; keys keep insertion order, so the
//              written key order is the order the code inserts them in.
//   Value    - nlohmann::json: what readers take; one entry per object key (a key repeated in
//              the text keeps its LAST value) and keys visited in ascending byte order.
//   Error    - a reading/writing failure with its message (a StdError).
//   to_pretty(Ordered) writes two-space indented text; parse(text) reads text strictly.
//
// Readers never call nlohmann's get<>() on an unchecked value (it converts numbers silently,
// e.g. -1 or 1.5 into a size, or throws): use the read_* helpers below, which check the kind
// and the range and fail with a clear message.
//
// A type with a JSON form offers (used by Describe and the cache files):
//   json::Ordered to_json() const;
//   static std::expected<T, json::Error> from_json(const json::Value&);
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/src/error.hpp"
#include "support/try.hpp"

namespace vorn_core::json {

using Value = nlohmann::json;
using Ordered = nlohmann::ordered_json;

class Error final : public vorn_core::error::StdError {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  std::string display() const override { return message_; }
  std::string debug() const override { return "json::Error(" + vorn_core::error::debug_quote(message_) + ")"; }

  static Error custom(std::string message) { return Error(std::move(message)); }
  // "missing field `name`"
  static Error missing_field(std::string_view name);
  // "invalid type: <what value is>, expected <expected>"
  static Error invalid_type(const Value& found, std::string_view expected);
  // "invalid value: <what value is>, expected <expected>"
  static Error invalid_value(const Value& found, std::string_view expected);
  // "invalid length <len>, expected <expected>"
  static Error invalid_length(std::size_t len, std::string_view expected);
  // "unknown variant `found`, expected `A` or `B`" (one of `A`, `B`, `C` for more)
  static Error unknown_variant(std::string_view found, std::span<const std::string_view> expected);

  friend bool operator==(const Error& a, const Error& b) { return a.message_ == b.message_; }

 private:
  std::string message_;
};

template <class T>
using Result = std::expected<T, Error>;

// How a value is named in messages: "integer `-1`", "floating point `1.5`", "string \"x\"",
// "boolean `true`", "null", "sequence", "map".
std::string unexpected_text(const Value& v);

// Parses a whole text strictly (no comments, no trailing commas, valid UTF-8 in strings).
// The message names the problem with its line and column.
[[nodiscard]] Result<Value> parse(std::string_view text);

// Two-space indented text ("[]" and "{}" for empty containers, non-ASCII kept as UTF-8,
// control characters escaped). Fails (instead of throwing) on text that is not valid UTF-8.
[[nodiscard]] Result<std::string> to_pretty(const Ordered& value);
// The same, on one line.
[[nodiscard]] Result<std::string> to_compact(const Ordered& value);

// A pull reader over JSON text for the readers on the hot path (the cache
// files, read once per query macro call): reads the usual forms straight into
// their fields, building no Value. It never says why a text does not read:
// any fault, and any form it leaves to the Value readers (a number that is
// not a plain unsigned integer, a byte order mark, a NUL byte after the
// value), makes it fail, and from then on every call fails; the caller then
// reads the same text with parse() and the Value readers, which give the
// message. What it does read is what parse() would have read: the same
// syntax, strings checked as UTF-8 and their escapes decoded, at most
// max_depth levels (parse() refuses more).
//
//   Reader r(text);
//   if (!r.begin_object()) ...;
//   std::string_view key; std::string scratch;
//   while (r.next_member(key, scratch)) { ...read or skip the value... }
//   if (!r.ok()) ...;   // next_member is false at the end and on a fault
//   ... r.finish() ...  // nothing but white space after the value
class Reader {
 public:
  static constexpr std::size_t max_depth = 128;

  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool ok() const { return ok_; }
  // The next significant character, not consumed; '\0' at the end (or after a fault).
  char peek();

  // '{' ... '}': next_member is true with the key (a view into the text, or
  // into `scratch` when the key has escapes) and its ':' consumed, or false
  // after the closing '}' (or on a fault: see ok()).
  bool begin_object();
  bool next_member(std::string_view& key, std::string& scratch);
  // '[' ... ']': next_element is true when an element follows.
  bool begin_array();
  bool next_element();

  // A string into `out` (replaced).
  bool read_string(std::string& out);
  // A string as a view into the text, or into `scratch` when it has
  // escapes: for a value that is only looked at, not kept.
  bool read_string_view(std::string_view& out, std::string& scratch);
  // Digits only (no sign, fraction or exponent), at most `max`.
  bool read_unsigned(std::uint64_t max, std::uint64_t& out);
  // null: true and `is_null` set; otherwise nothing is consumed.
  bool read_null(bool& is_null);
  bool read_bool(bool& out);
  // Any value, checked as parse() checks it; `text` is what it spans.
  bool skip_value(std::string_view* text = nullptr);
  // Only white space is left.
  bool finish();
  // Where reading is (after any white space peek() skipped).
  const char* position() const { return p_; }

 private:
  bool fail() {
    ok_ = false;
    p_ = end_;
    return false;
  }
  void skip_space();
  bool string_body(std::string_view& out, std::string& scratch);
  bool string_body_from(const char* start, std::string_view& out, std::string& scratch);
  bool member_key(std::string_view& key, std::string& scratch);
  bool scalar(std::string& scratch);
  bool close(char c);
  bool open(char c);
  bool literal(std::string_view word);
  bool number();

  const char* p_;
  const char* end_;
  std::size_t depth_ = 0;
  bool first_ = false;  // just after an opening bracket
  bool ok_ = true;
};

// Checked readers. `expected` is the expectation text used in messages.
[[nodiscard]] Result<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view expected);
[[nodiscard]] inline Result<std::size_t> read_usize(const Value& v) {
  auto r = TRY(read_unsigned(v, SIZE_MAX, "usize"));
  return static_cast<std::size_t>(r);
}
[[nodiscard]] inline Result<std::uint32_t> read_u32(const Value& v) {
  auto r = TRY(read_unsigned(v, UINT32_MAX, "u32"));
  return static_cast<std::uint32_t>(r);
}
[[nodiscard]] Result<std::int64_t> read_i64(const Value& v);
[[nodiscard]] Result<std::string> read_string(const Value& v, std::string_view expected = "a string");
[[nodiscard]] Result<bool> read_bool(const Value& v);
// null reads as none.
[[nodiscard]] Result<std::optional<bool>> read_optional_bool(const Value& v);

// Reads a JSON array whose elements are read by `read_element` (Value -> Result<T>).
template <class T, class F>
[[nodiscard]] Result<std::vector<T>> read_sequence(const Value& v, F&& read_element) {
  if (!v.is_array()) return std::unexpected(Error::invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const Value& e : v) {
    auto r = TRY(read_element(e));
    out.push_back(std::move(r));
  }
  return out;
}

// The shape of a record read from JSON: its name (messages say "struct <name>"), its field
// keys in declaration order, and how many leading elements its array form needs at least.
struct RecordShape {
  std::string_view name;
  std::span<const std::string_view> fields;
  std::size_t min_elements;
};

// Reads a record in its object form (known keys in any order, other keys skipped; with a
// Value each key appears once, its last occurrence) or its array form (fields by position,
// at least min_elements and at most fields.size() elements). on_field(index, value) reads
// one field and returns Result<void>; it is called in key byte order for objects, which
// makes the first faulty key in byte order the one reported. Returns which fields were
// present; the caller reports missing required fields (Error::missing_field) in its order.
template <class F>
[[nodiscard]] Result<std::vector<bool>> read_record(const Value& v, const RecordShape& shape, F&& on_field) {
  std::vector<bool> present(shape.fields.size(), false);
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        if (it.key() == shape.fields[i]) {
          TRY_VOID(on_field(i, it.value()));
          present[i] = true;
          break;
        }
      }
    }
    return present;
  }
  const std::string expectation = "struct " + std::string(shape.name) + " with " +
                                  std::to_string(shape.fields.size()) +
                                  (shape.fields.size() == 1 ? " element" : " elements");
  if (v.is_array()) {
    if (v.size() < shape.min_elements || v.size() > shape.fields.size()) {
      return std::unexpected(Error::invalid_length(v.size(), expectation));
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
      TRY_VOID(on_field(i, v[i]));
      present[i] = true;
    }
    return present;
  }
  return std::unexpected(Error::invalid_type(v, "struct " + std::string(shape.name)));
}

}  // namespace vorn_core::json
