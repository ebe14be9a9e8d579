/*
 * Checks the token reader that the syntax parsers are built on: peeking and taking tokens,
 * entering groups, splitting operators, forking, and parsing text held in a string literal. A
 * ParseStream has a scope span, which is where errors go when its tokens run out, and inside a
 * group that is the closing delimiter. A failed read leaves the stream where it was, and several
 * tests depend on this by trying a wrong read before the right one. Groups with no delimiter are
 * looked through by token reads, yet can still be seen as groups by the peeks made for them.
 */
#include "rust-syntax/src/parse.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/printer.hpp"
#include "rust-syntax/tests/syntax_fixture.hpp"
#include "support/fatal.hpp"
#include "support/try.hpp"

using namespace rust_syntax::token;
using namespace rust_syntax::error;
using namespace rust_syntax::lexer;
using namespace rust_syntax::literal;
using namespace rust_syntax::parse;
using namespace rust_syntax::printer;

namespace {

using syntax_fixture::numbered;

// Differs from the spans of numbered text, which start at 100, so an error at the end of input
// cannot be mistaken for one at a token.
const Span kScope{7};

TEST(ParseStream, LitStrErrors) {
  struct Case {
    const char* src;
    const char* message;
    Span span;
  };
  // Three kinds of failure meet here. Missing input is blamed on the scope, a wrong or undecodable
  // token on itself, and a second literal is a leftover at 101 that parse_all finds after the
  // parser has succeeded. Parentheses are not looked through, so `("x")` is no string literal.
  const Case cases[] = {
      {"", "unexpected end of input, expected string literal", kScope},
      {"ident", "expected string literal", Span{100}},
      {"\"a\" \"b\"", "unexpected token", Span{101}},
      {"42", "expected string literal", Span{100}},
      {"b\"bytes\"", "expected string literal", Span{100}},
      {"(\"x\")", "expected string literal", Span{100}},
      {"\"\\q\"", "unknown character escape: `q`", Span{100}},
  };
  for (const Case& c : cases) {
    // The scope passed here shows up in the result for the empty source alone; the other cases
    // have a token to blame.
    auto r = parse_all(numbered(c.src), parse_lit_str, kScope);
    ASSERT_FALSE(r) << c.src;
    EXPECT_EQ(r.error().message, c.message) << c.src;
    EXPECT_EQ(r.error().start, c.span) << c.src;
    EXPECT_EQ(r.error().end, c.span) << c.src;
  }
  auto ok = parse_all<LitStr>(numbered("r#\"x\"#"), parse_lit_str, kScope);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->value, "x");
  EXPECT_EQ(ok->span, Span{100});
  // The value is decoded, while the token keeps the raw spelling so that it can be printed back
  // unchanged.
  EXPECT_EQ(ok->token.text, "r#\"x\"#");
}

TEST(ParseStream, LeftoverAfterTheLastItem) {
  // Built by hand so that a group's whole span differs from its delimiters'.
  auto group = [](Delimiter d, std::vector<TokenTree> inner, std::uint32_t whole) {
    // With whole = 20 the delimiters get 21 and 22, so blaming the opening delimiter instead of
    // the group would show up as 21.
    Group g(d, TokenStream(std::move(inner)), Span{whole});
    g.span_open = Span{whole + 1};
    g.span_close = Span{whole + 2};
    return TokenTree(std::move(g));
  };
  const TokenTree lit = Literal{"\"x\"", Span{10}};
  const TokenTree other = Ident{"y", false, Span{30}};
  struct Case {
    const char* name;
    std::vector<TokenTree> tokens;
    std::optional<Span> blamed;  // none: the literal is all there is
  };
  // Invisible groups count by what they hold. Empty ones, even nested, leave nothing to complain
  // about, and one with a token in it puts the blame on that token, 30, rather than on the group,
  // 20.
  const Case cases[] = {
      {"group blamed as a whole", {lit, group(Delimiter::Parenthesis, {other}, 20)}, Span{20}},
      {"empty None group is no leftover", {lit, group(Delimiter::None, {}, 20)}, std::nullopt},
      {"nested empty None groups",
       {lit, group(Delimiter::None, {group(Delimiter::None, {}, 23)}, 20)},
       std::nullopt},
      {"token inside a None group", {lit, group(Delimiter::None, {other}, 20)}, Span{30}},
  };
  for (const Case& c : cases) {
    // Parsing succeeds in each case as far as the literal goes; the outcome is decided by the
    // check for leftovers.
    auto r = parse_all<LitStr>(TokenStream(c.tokens), parse_lit_str, kScope);
    if (!c.blamed) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message;
      EXPECT_EQ(r->value, "x") << c.name;
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, "unexpected token") << c.name;
    EXPECT_EQ(r.error().start, *c.blamed) << c.name;
    EXPECT_EQ(r.error().end, *c.blamed) << c.name;
  }
}

TEST(ParseStream, GroupsAndTheirScope) {
  TokenStream tokens = numbered("key = (\"a\", \"b\",) [x]");
  ParseStream input(tokens, kScope);
  EXPECT_EQ(parse_ident(input).value().name, "key");
  EXPECT_TRUE(input.parse_op("="));
  auto content = input.parse_group(Delimiter::Parenthesis);
  ASSERT_TRUE(content);
  // The tokens run key 100, = 101, ( 102, "a" 103, comma 104, "b" 105, comma 106, ) 107, then [
  // 108, x 109 and ] 110.
  EXPECT_EQ(content->scope(), Span{107});  // the closing parenthesis
  auto items = parse_terminated(*content, parse_lit_str);
  ASSERT_TRUE(items);
  // The trailing comma is allowed and adds no third item.
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[1].value, "b");
  // The refused group is not consumed, so asking for brackets next still finds it.
  auto wrong = input.parse_group(Delimiter::Parenthesis);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "expected parentheses");
  EXPECT_EQ(wrong.error().start, Span{108});  // the opening bracket
  auto bracket = input.parse_group(Delimiter::Bracket);
  ASSERT_TRUE(bracket);
  auto end = parse_lit_str(*bracket);
  EXPECT_EQ(end.error().message, "expected string literal");
  // The failed literal read left `x` in place; it must be skipped to reach the end of the group.
  bracket->next_tree();
  auto past = parse_lit_str(*bracket);
  EXPECT_EQ(past.error().message, "unexpected end of input, expected string literal");
  EXPECT_EQ(past.error().start, Span{110});  // the closing bracket
  EXPECT_TRUE(input.is_empty());
}

TEST(ParseStream, PunctSequencesRespectSpacing) {
  ParseStream input(lex(":: : : => =").value(), kScope);
  EXPECT_TRUE(input.peek_punct("::"));
  EXPECT_TRUE(input.parse_op("::"));
  EXPECT_FALSE(input.peek_punct("::"));  // `: :` is two tokens
  // The failure takes neither colon, which the two single reads below rely on.
  auto split = input.parse_op("::");
  ASSERT_FALSE(split);
  EXPECT_EQ(split.error().message, "expected `::`");
  EXPECT_TRUE(input.parse_op(":"));
  EXPECT_TRUE(input.parse_op(":"));
  auto arrow = input.parse_op("=>");
  ASSERT_TRUE(arrow);
  // An operator comes back as its separate punctuation tokens, here `=` and `>`.
  EXPECT_EQ(arrow->size(), 2u);
  // What remains is a lone `=`, which is not enough for `=>` and is still there for the next read.
  EXPECT_FALSE(input.parse_op("=>"));
  EXPECT_TRUE(input.parse_op("="));
  auto eof = input.parse_op("=");
  EXPECT_EQ(eof.error().message, "unexpected end of input, expected `=`");
  EXPECT_EQ(eof.error().start, kScope);
}

// The punctuation vocabulary: a character whatever follows, a whole
// operator, and the reads that split what the grammar splits.
TEST(ParseStream, PunctuationVocabulary) {
  struct Peek {
    const char* src;
    const char* op;
    bool is_op;
  };
  // peek_op wants the operator to be all of the joined punctuation: `>>` is not found at the start
  // of `>>=`, nor `=` at the start of `==`. A blank ends an operator, so `& &` starts with a whole
  // `&` and `- >` contains no `->`.
  const Peek peeks[] = {
      {"&&", "&", false},  {"&&", "&&", true}, {"& &", "&", true},  {"==", "=", false},
      {"=>", "=", false},  {"= >", "=", true}, {">>=", ">>", false}, {">>=", ">>=", true},
      {"..=", "..", false}, {"::", ":", false}, {"#[a]", "#", true},  {"- >", "->", false},
  };
  for (const auto& c : peeks) {
    ParseStream input(lex(c.src).value());
    EXPECT_EQ(input.peek_op(c.op), c.is_op) << c.src << " / " << c.op;
    // The character peek ignores what follows, so it holds for the rows where the operator peek
    // fails too.
    EXPECT_TRUE(input.peek_char(c.op[0])) << c.src;
  }

  // `>>=` read as `>` `>` `=`, each Alone, as inside `Vec<Vec<u8>>= x`.
  ParseStream input(lex(">>= ;").value(), kScope);
  for (char ch : {'>', '>', '='}) {
    auto p = input.parse_char(ch);
    ASSERT_TRUE(p) << ch;
    EXPECT_EQ(p->ch, ch);
    EXPECT_EQ(p->spacing, Spacing::Alone);
  }
  // take_op is the optional read: it answers false and leaves the `;`, where the parse functions
  // give an error instead.
  EXPECT_FALSE(input.take_op(","));
  auto semi = input.parse_char(',');
  ASSERT_FALSE(semi);
  EXPECT_EQ(semi.error().message, "expected `,`");
  EXPECT_TRUE(input.take_op(";"));
  EXPECT_EQ(input.parse_char(';').error().message, "unexpected end of input, expected `;`");

  // An operator read whole ends Alone; the reads look through invisible groups.
  TokenStream inner;
  inner.push(Punct{':', Spacing::Joint, Span{3}});
  // Joint although nothing follows it in its group, so the spacing checked below must come from
  // the read itself.
  inner.push(Punct{':', Spacing::Joint, Span{4}});
  TokenStream grouped;
  grouped.push(Group(Delimiter::None, inner, Span{2}));
  grouped.push(Ident{"x", false, Span{5}});
  ParseStream through(grouped);
  // The same position answers both questions: there is an invisible group here, and its contents
  // start with `::`.
  EXPECT_TRUE(through.peek_none_group());
  EXPECT_TRUE(through.peek_op("::"));
  auto colons = through.parse_op("::");
  ASSERT_TRUE(colons);
  EXPECT_EQ(to_string(*colons), "::");
  EXPECT_EQ((*colons)[1].punct()->spacing, Spacing::Alone);
  // Reading the last token inside the group also leaves it, so the next read continues with `x`
  // outside.
  EXPECT_FALSE(through.peek_none_group());
  EXPECT_EQ(parse_ident(through).value().name, "x");
}

TEST(ParseStream, IdentsKeywordsBoolsAndInts) {
  ParseStream input(numbered("fn r#fn true false 7u8 300 -1 x"), kScope);
  // An identifier read refuses keywords, but the raw `r#fn` that follows is accepted.
  auto kw = parse_ident(input);
  ASSERT_FALSE(kw);
  EXPECT_EQ(kw.error().message, "expected identifier, found keyword `fn`");
  // The refused `fn` is still first in the stream, at 100.
  EXPECT_EQ(parse_keyword(input, "fn").value().span, Span{100});
  auto raw = parse_ident(input);
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->raw);
  EXPECT_EQ(parse_lit_bool(input).value().value, true);
  EXPECT_EQ(parse_lit_bool(input).value().value, false);
  auto small = parse_lit_int(input);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->suffix(), "u8");
  EXPECT_EQ(small->base10_parse<std::uint8_t>().value(), 7);
  auto big = parse_lit_int(input);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->base10_digits(), "300");
  // The literal is read without regard to its size; the range is checked on conversion, and 300
  // does not fit in 8 bits, whose largest value is 255.
  auto narrow = big->base10_parse<std::uint8_t>();
  ASSERT_FALSE(narrow);
  EXPECT_EQ(narrow.error().message, "number too large to fit in target type");
  EXPECT_EQ(narrow.error().start, Span{105});
  // The stream is now at the minus sign, 106. It is a token of its own and not part of the number,
  // so the integer read below fails on it as well.
  auto not_bool = parse_lit_bool(input);
  EXPECT_EQ(not_bool.error().message, "expected boolean literal");
  EXPECT_EQ(not_bool.error().start, Span{106});
  EXPECT_EQ(parse_lit_int(input).error().message, "expected integer literal");
}

// The keywords, and texts next to them: a prefix, one byte more, another
// case, NUL bytes after, longer than any keyword.
TEST(ParseStream, KeywordsAreExactlyTheReservedWords) {
  const std::string_view keywords[] = {
      "Self", "_", "abstract", "as", "async", "await", "become", "box", "break", "const",
      "continue", "crate", "do", "dyn", "else", "enum", "extern", "false", "final", "fn", "for",
      "if", "impl", "in", "let", "loop", "macro", "match", "mod", "move", "mut", "override",
      "priv", "pub", "ref", "return", "self", "static", "struct", "super", "trait", "true",
      "try", "type", "typeof", "unsafe", "unsized", "use", "virtual", "where", "while", "yield",
  };
  for (std::string_view k : keywords) {
    EXPECT_TRUE(is_keyword(k)) << k;
    const std::string text(k);
    // Dropping the last character works as a negative test because no word in this list is another
    // one plus a single character.
    EXPECT_FALSE(is_keyword(text.substr(0, text.size() - 1))) << k;
    EXPECT_FALSE(is_keyword(text + "s")) << k;
    EXPECT_FALSE(is_keyword(text + "_")) << k;
    // Flipping bit 0x20 changes the case of an ASCII letter. `self` and `Self` turn into each
    // other, and both are keywords, hence the exception; `_` turns into 0x7F, which is none.
    const std::string other_case = std::string(1, static_cast<char>(text[0] ^ 0x20)) + text.substr(1);
    EXPECT_EQ(is_keyword(other_case), other_case == "Self" || other_case == "self") << k;
    // The NUL is part of the length, so a comparison that pads short words with zero bytes would
    // wrongly accept this text.
    EXPECT_FALSE(is_keyword(text + std::string(1, '\0'))) << k;
    EXPECT_FALSE(is_keyword(text + "overlong")) << k;
  }
  // Words with a meaning in certain places, such as `union` and `default`, are ordinary
  // identifiers here, and the remaining ones are names, near misses or no word at all.
  for (std::string_view other : {"union", "auto", "default", "macro_rules", "raw", "safe", "i64", "str",
                                  "String", "self_", "Selfish", "x", "__", "", "continues", "abstracts"}) {
    EXPECT_FALSE(is_keyword(other)) << other;
  }
}

TEST(ParseStream, NoneGroupsAreTransparentToTokenReads) {
  TokenStream inner;
  inner.push(Literal{"\"sql\"", Span{40}});
  TokenStream tokens;
  tokens.push(Ident{"source", false, Span{30}});
  tokens.push(Group(Delimiter::None, inner, Span{41}));
  tokens.push(Punct{',', Spacing::Alone, Span{42}});
  ParseStream input(tokens, kScope);
  EXPECT_TRUE(parse_ident(input));
  // Asking for the invisible group explicitly finds it, although the literal read that follows
  // goes straight through it.
  EXPECT_NE(input.peek_group(Delimiter::None), nullptr);
  auto lit = parse_lit_str(input);
  ASSERT_TRUE(lit);
  EXPECT_EQ(lit->value, "sql");
  // The span is that of the literal inside, 40, and not 41 of the group around it.
  EXPECT_EQ(lit->span, Span{40});
  // The used up group needs no explicit exit before the comma can be read.
  EXPECT_TRUE(input.parse_op(","));
  EXPECT_TRUE(input.is_empty());
}

TEST(ParseStream, TokensSinceKeepWholeGroupsAndLookThroughPartlyRead) {
  // a $x b, where $x is the fragment `1 + 2` in an invisible group.
  TokenStream fragment = lex("1 + 2", Span{40}).value();
  TokenStream tokens = lex("a", Span{30}).value();
  tokens.push(Group(Delimiter::None, fragment, Span{41}));
  tokens.extend(lex("b (c d)", Span{42}).value());
  ParseStream input(tokens);
  // A fork taken before reading serves as the mark for tokens_since.
  ParseStream begin = input.fork();
  ASSERT_TRUE(parse_ident(input));
  ASSERT_TRUE(input.next_literal());  // looked into the invisible group
  // This second mark lies inside the invisible group, right after its `1`.
  ParseStream inside = input.fork();
  EXPECT_TRUE(input.tokens_since(begin).size() == 2u);
  ASSERT_TRUE(input.next_punct());
  ASSERT_TRUE(input.next_literal());
  // From the middle of the invisible group: its rest, without the group.
  EXPECT_EQ(to_string(input.tokens_since(inside)), "+ 2");
  ASSERT_TRUE(parse_ident(input));
  // Takes `(c d)` as one tree, so it counts once in the total below.
  ASSERT_TRUE(input.next_tree());
  // From the start: the invisible group whole, the parenthesised one whole.
  TokenStream all = input.tokens_since(begin);
  // The four trees are `a`, the invisible group, `b` and the parenthesised group.
  ASSERT_EQ(all.size(), 4u);
  ASSERT_NE(all[1].group(), nullptr);
  EXPECT_EQ(all[1].group()->delimiter, Delimiter::None);
  EXPECT_EQ(all[1].span(), Span{41});
  EXPECT_EQ(to_string(all), "a 1 + 2 b ( c d )");
  EXPECT_TRUE(input.tokens_since(input).empty());
  // The mark must not lie ahead of the stream it is passed to; the order is reversed here, which
  // is fatal rather than an ordinary parse error.
  EXPECT_THROW((void)begin.tokens_since(input), vorn_support::Fatal);
  // A stream built separately is refused even over the same tokens, so a mark has to come from
  // fork().
  EXPECT_THROW((void)input.tokens_since(ParseStream(tokens)), vorn_support::Fatal);
}

TEST(ParseStream, ForksParseSpeculatively) {
  ParseStream input(lex("a b").value(), kScope);
  ParseStream ahead = input.fork();
  // Reading from the fork leaves the original at `a` until advance_to moves it to where the fork
  // stands.
  EXPECT_TRUE(parse_ident(ahead));
  EXPECT_EQ(input.peek_ident()->name, "a");
  input.advance_to(ahead);
  EXPECT_EQ(input.peek_ident()->name, "b");
  // take_rest hands over the remaining tokens and leaves the stream empty.
  EXPECT_EQ(to_string(input.take_rest()), "b");
  EXPECT_TRUE(input.is_empty());
}

}  // namespace

namespace {

TEST(ParseStream, RustTextInsideAStringLiteral) {
  LitStr lit{"a::b c", Span{55}, Literal{"\"a::b c\"", Span{55}}};
  // The parser reads `a::b` and succeeds. The `c` behind it is then reported as a leftover, so
  // text in a literal has to be used up just as with parse_all.
  auto path = parse_lit_str_with(lit, [](ParseStream& input) -> Result<std::string> {
    Ident first = TRY(parse_ident(input));
    TRY_VOID(input.parse_op("::"));
    Ident second = TRY(parse_ident(input));
    // Tokens lexed from the text carry the span of the literal, which is why the errors below
    // point at it.
    EXPECT_EQ(second.span, Span{55});
    return first.name + "::" + second.name;
  });
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().message, "unexpected token");
  EXPECT_EQ(path.error().start, Span{55});
  // The value is already decoded: its escaped quote is a bare one by now and opens a string that
  // never ends, so the failure comes from the lexer before the parser runs.
  LitStr bad{"a \"b", Span{56}, Literal{"\"a \\\"b\"", Span{56}}};
  auto lexed = parse_lit_str_with(bad, parse_ident);
  ASSERT_FALSE(lexed);
  EXPECT_EQ(lexed.error().message, "unterminated double quote string");
  EXPECT_EQ(lexed.error().start, Span{56});
  LitStr empty{"", Span{57}, Literal{"\"\"", Span{57}}};
  auto none = parse_lit_str_with(empty, parse_ident);
  EXPECT_EQ(none.error().message, "unexpected end of input, expected identifier");
  EXPECT_EQ(none.error().start, Span{57});
}

// Text in a string may nest groups as deep as a macro's own input, no deeper.
TEST(ParseStream, RustTextInsideAStringLiteralNestsAsDeepAsTheBridgeAllows) {
  auto nested = [](std::size_t depth) {
    std::string text = std::string(depth, '[') + "x" + std::string(depth, ']');
    return LitStr{text, Span{58}, Literal{"\"" + text + "\"", Span{58}}};
  };
  // Takes each group as a whole and never enters one, so a refusal for depth cannot come from this
  // parser.
  auto skip_all = [](ParseStream& input) -> Result<int> {
    while (!input.is_empty()) input.next_tree();
    return 0;
  };
  EXPECT_TRUE(parse_lit_str_with(nested(max_group_depth), skip_all));
  auto deep = parse_lit_str_with(nested(max_group_depth + 1), skip_all);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "this text nests groups too deeply");
  EXPECT_EQ(deep.error().start, Span{58});
  EXPECT_EQ(deep.error().end, Span{58});
}

}  // namespace
