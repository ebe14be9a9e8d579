#pragma once
// A list of syntax nodes with the separators written between them: `a, b,`
// keeps both commas (with their spans) and that the last one trails, so the
// list prints back exactly as written. Iterating visits the items only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "rust-syntax/src/to_tokens.hpp"
#include "rust-syntax/src/token.hpp"
#include "support/fatal.hpp"

namespace rust_syntax::punctuated {

// The punct tokens of one separator such as "," or "::" (every punct but the
// last Joint), held in place: a list keeps one per item, and a stream of its
// own for each would be an allocation per comma.
class Separator {
 public:
  // The longest separator a list is written with (`...` is the longest
  // operator read as one).
  static constexpr std::size_t kMax = 3;

  Separator() = default;
  Separator(const token::Punct& p) { push(p); }  // NOLINT: a one-character separator
  // A separator read or built as a stream (ParseStream::parse_op): puncts
  // only, at most kMax of them.
  Separator(const token::TokenStream& tokens) {  // NOLINT
    for (const token::TokenTree& t : tokens) {
      const token::Punct* p = t.punct();
      if (!p) vorn_support::fatal("Separator: a separator is punctuation only");
      push(*p);
    }
  }

  void push(const token::Punct& p) {
    if (size_ == kMax) vorn_support::fatal("Separator: longer than any separator");
    puncts_[size_++] = p;
  }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  const token::Punct& operator[](std::size_t i) const { return puncts_[i]; }
  const token::Punct* begin() const { return puncts_.data(); }
  const token::Punct* end() const { return puncts_.data() + size_; }
  void to_tokens(token::TokenStream& out) const {
    for (const token::Punct& p : *this) out.push(p);
  }

 private:
  std::array<token::Punct, kMax> puncts_{};
  std::uint8_t size_ = 0;
};

// The separator `seq`, all with one span.
inline Separator separator(std::string_view seq, token::Span span = token::Span::call_site()) {
  Separator out;
  for (std::size_t i = 0; i < seq.size(); ++i) {
    out.push(token::Punct{seq[i], i + 1 < seq.size() ? token::Spacing::Joint : token::Spacing::Alone,
                          span});
  }
  return out;
}

template <class T>
class Punctuated {
 public:
  Punctuated() = default;

  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  const T& operator[](std::size_t i) const { return items_[i]; }
  T& operator[](std::size_t i) { return items_[i]; }
  const T& front() const { return items_.front(); }
  const T& back() const { return items_.back(); }
  const std::vector<T>& items() const { return items_; }

  // The separator after item i: written between two items, or trailing
  // after the last one; null when there is none.
  const Separator* punct_after(std::size_t i) const {
    return i < puncts_.size() ? &puncts_[i] : nullptr;
  }
  const std::vector<Separator>& puncts() const { return puncts_; }
  bool trailing_punct() const { return !items_.empty() && puncts_.size() == items_.size(); }

  // Room for `n` items and their separators.
  void reserve(std::size_t n) {
    items_.reserve(n);
    puncts_.reserve(n);
  }

  // The parser's steps: an item, then (unless it is the last) its separator.
  void push_value(T value) {
    if (!items_.empty() && !trailing_punct())
      vorn_support::fatal("Punctuated::push_value: the last item has no separator");
    items_.push_back(std::move(value));
  }
  void push_punct(Separator sep) {
    if (items_.empty() || trailing_punct())
      vorn_support::fatal("Punctuated::push_punct: no item before the separator");
    puncts_.push_back(sep);
  }
  // For generated lists: adds `sep` (call-site span) after the last item if
  // needed, then the item.
  void push(T value, std::string_view sep = ",") {
    if (!items_.empty() && !trailing_punct()) puncts_.push_back(separator(sep));
    items_.push_back(std::move(value));
  }

  // Items and separators in order, exactly as written.
  void to_tokens(token::TokenStream& out) const
    requires to_tokens::Appendable<T>
  {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      to_tokens::append(out, items_[i]);
      if (i < puncts_.size()) puncts_[i].to_tokens(out);
    }
  }

 private:
  std::vector<T> items_;
  // puncts_[i] follows items_[i]; one fewer than the items, or as many when
  // the last separator trails.
  std::vector<Separator> puncts_;
};

}  // namespace rust_syntax::punctuated
