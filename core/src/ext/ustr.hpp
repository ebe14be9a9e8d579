#pragma once
// (`ext/`: small extensions of the standard library that the runtime needs
// and the standard does not give: here, the shared immutable text.)
// UStr: an immutable text that is either a static text (borrowed, never copied) or a shared,
// reference-counted heap copy. Copying a UStr never copies the text. It compares, hashes,
// prints and serialises as its text; its debug text is the text itself (no quotes).
//
//   UStr::from_static("id")         - wraps a text of static lifetime
//   UStr::make(text)                - a shared fresh copy of any text
//   UStr(std::string&&)             - a shared copy that takes the string's storage
//   view() / operator std::string_view, ==, <, std::hash, fmt formatting, to_json/from_json
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/src/json.hpp"

namespace vorn_core::ext::ustr {

class UStr {
 public:
  UStr() : view_() {}
  UStr(const UStr&) = default;
  UStr& operator=(const UStr&) = default;
  // A moved-from UStr is empty (its view never outlives the storage it pointed into).
  UStr(UStr&& o) noexcept : shared_(std::move(o.shared_)), view_(std::exchange(o.view_, {})) {}
  UStr& operator=(UStr&& o) noexcept {
    shared_ = std::move(o.shared_);
    view_ = std::exchange(o.view_, {});
    return *this;
  }
  explicit UStr(std::string&& owned)
      : shared_(std::make_shared<const std::string>(std::move(owned))), view_(*shared_) {}

  // `text` must outlive the program (a literal or other static storage).
  static UStr from_static(std::string_view text) { return UStr(text); }
  static UStr make(std::string_view text) { return UStr(std::string(text)); }

  bool is_static() const { return shared_ == nullptr; }
  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }
  const char* data() const { return view_.data(); }
  std::size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  std::string to_string() const { return std::string(view_); }

  friend bool operator==(const UStr& a, const UStr& b) { return a.view_ == b.view_; }
  friend bool operator==(const UStr& a, std::string_view b) { return a.view_ == b; }
  friend auto operator<=>(const UStr& a, const UStr& b) { return a.view_ <=> b.view_; }
  friend auto operator<=>(const UStr& a, std::string_view b) { return a.view_ <=> b; }

  json::Ordered to_json() const { return json::Ordered(std::string(view_)); }
  // Only a JSON string reads; the result is a shared copy.
  [[nodiscard]] static json::Result<UStr> from_json(const json::Value& v);

 private:
  explicit UStr(std::string_view static_text) : view_(static_text) {}

  std::shared_ptr<const std::string> shared_;
  std::string_view view_;
};

// Transparent hash: a map keyed by UStr can be searched with a std::string_view.
struct UStrHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  std::size_t operator()(const UStr& s) const { return std::hash<std::string_view>{}(s.view()); }
};

}  // namespace vorn_core::ext::ustr

template <>
struct std::hash<vorn_core::ext::ustr::UStr> {
  std::size_t operator()(const vorn_core::ext::ustr::UStr& s) const { return std::hash<std::string_view>{}(s.view()); }
};

template <>
struct fmt::formatter<vorn_core::ext::ustr::UStr> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const vorn_core::ext::ustr::UStr& s, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(s.view(), ctx);
  }
};
