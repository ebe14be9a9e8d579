#pragma once
// Test helpers for the syntax-tree parsers: inputs with a distinct span per
// token, and a token-by-token comparison of a printed node with its input.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/parse.hpp"
#include "rust-syntax/src/printer.hpp"
#include "rust-syntax/src/to_tokens.hpp"
#include "rust-syntax/src/token.hpp"

namespace syntax_fixture {
using namespace rust_syntax::token;

// The n-th token (in source order, a group counting for its open and close
// spans) gets span id 100 + n.
inline TokenStream numbered(std::string_view src) {
  std::uint32_t next = 100;
  std::function<TokenStream(const TokenStream&)> renumber = [&](const TokenStream& s) {
    TokenStream out;
    for (const TokenTree& t : s) {
      if (const Group* g = t.group()) {
        Span open{next++};
        TokenStream inner = renumber(g->contents());
        Group ng(g->delimiter, std::move(inner), open);
        ng.span_open = open;
        ng.span_close = Span{next++};
        out.push(ng);
      } else {
        TokenTree c = t;
        c.set_span(Span{next++});
        out.push(c);
      }
    }
    return out;
  };
  auto lexed = rust_syntax::lexer::lex(src);
  EXPECT_TRUE(lexed) << src;
  return renumber(lexed ? *lexed : TokenStream{});
}

// Every token with its span ids, groups by delimiter and both delimiter
// spans; punct spacing is left out (a node's last punct is re-emitted Alone).
inline void flatten(const TokenStream& s, std::vector<std::string>& out) {
  for (const TokenTree& t : s) {
    if (const Group* g = t.group()) {
      out.push_back("open" + std::to_string(int(g->delimiter)) + "@" +
                    std::to_string(g->span_open.id));
      flatten(g->contents(), out);
      out.push_back("close@" + std::to_string(g->span_close.id));
    } else if (const Ident* i = t.ident()) {
      out.push_back((i->raw ? "r#" : "") + i->name + "@" + std::to_string(i->span.id));
    } else if (const Punct* p = t.punct()) {
      out.push_back(std::string(1, p->ch) + "@" + std::to_string(p->span.id));
    } else if (const Literal* l = t.literal()) {
      out.push_back(l->text + "@" + std::to_string(l->span.id));
    }
  }
}

inline std::vector<std::string> flat(const TokenStream& s) {
  std::vector<std::string> out;
  flatten(s, out);
  return out;
}

// Every token with its spans and spacing (`~` after a Joint punct), groups
// with their delimiter and both delimiter spans: equal texts mean equal tokens.
inline void exact(const TokenStream& s, std::string& out) {
  for (const TokenTree& t : s) {
    if (const Group* g = t.group()) {
      out += "(" + std::to_string(int(g->delimiter)) + "@" + std::to_string(g->span_open.id) + " ";
      exact(g->contents(), out);
      out += ")@" + std::to_string(g->span_close.id) + " ";
    } else if (const Ident* i = t.ident()) {
      out += (i->raw ? "r#" : "") + i->name + "@" + std::to_string(i->span.id) + " ";
    } else if (const Punct* p = t.punct()) {
      out += std::string(1, p->ch) + (p->spacing == Spacing::Joint ? "~" : "") + "@" +
             std::to_string(p->span.id) + " ";
    } else if (const Literal* l = t.literal()) {
      out += l->text + "@" + std::to_string(l->span.id) + " ";
    }
  }
}

inline std::string exact(const TokenStream& s) {
  std::string out;
  exact(s, out);
  return out;
}

// The printer's text of generated tokens, and Rust source printed the same
// way, so that an expansion compares with the Rust it should be.
inline std::string printed(const TokenStream& tokens) { return rust_syntax::printer::to_string(tokens); }
inline std::string rust(std::string_view source) {
  auto lexed = rust_syntax::lexer::lex(source);
  EXPECT_TRUE(lexed) << source;
  return lexed ? printed(*lexed) : std::string();
}

// Parses `src` (numbered as above) to the end with `parser` and expects it to
// be read and to print back token for token, spans included: the node when it
// was read, nothing (and a failed expectation) otherwise.
template <class F>
auto read_back(std::string_view src, F&& parser, Span scope = Span::call_site())
    -> std::optional<typename std::invoke_result_t<F&, rust_syntax::parse::ParseStream&>::value_type> {
  const TokenStream input = numbered(src);
  auto r = rust_syntax::parse::parse_all(input, parser, scope);
  EXPECT_TRUE(r) << src << ": " << (r ? std::string() : r.error().message);
  if (!r) return std::nullopt;
  EXPECT_EQ(flat(rust_syntax::to_tokens::to_token_stream(*r)), flat(input)) << src;
  return std::move(*r);
}

}  // namespace syntax_fixture
