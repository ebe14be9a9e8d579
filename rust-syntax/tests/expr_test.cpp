/*
 * Checks the Rust expression parser from three sides: the tree it builds, the tokens it prints
 * back, and the message and span it reports for bad input. Source text passes through the
 * fixture's numbered() and then parse::parse_all, and shape() folds a tree into an s-expression so
 * that grouping can be compared as a string. Further tests cover array elements, outermost casts
 * and invisible groups. The last ones push nesting to its limit, first as an ordinary error and
 * then on a thread with a small stack.
 */
#include "rust-syntax/src/expr.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include "rust-syntax/src/printer.hpp"
#include "rust-syntax/tests/syntax_fixture.hpp"

using namespace rust_syntax;
using namespace rust_syntax::token;
using namespace rust_syntax::expr;
using syntax_fixture::flat;
using syntax_fixture::numbered;
using syntax_fixture::read_back;

namespace {

// Reported when input runs out at the top level, as for `a +`. The value lies below the numbers
// from 100 up that the error table expects for tokens, so the two can't be confused.
const Span kScope{7};

// Dropping the spaces frees the expected strings from the printer's spacing, but it also joins
// words: `x as Vec<u8>` becomes `xasVec<u8>`.
std::string text(const TokenStream& t) {
  std::string s = printer::to_string(t);
  std::erase(s, ' ');
  return s;
}

// The tree's shape as an s-expression: `a + b * c` is `(+ a (* b c))`.
std::string shape(const Expr& e) {
  // Node kinds without a branch of their own fall through to the last one and print as flat text
  // in `<...>`. Grouping inside them is not shown: an `if` condition `y && z` stays `y&&z`. To
  // test grouping inside such a kind, give it a branch first.
  return std::visit(
      [&](const auto& k) -> std::string {
        using K = std::remove_cvref_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ExprBinary>) {
          return "(" + text(k.op_tokens) + " " + shape(*k.left) + " " + shape(*k.right) + ")";
        } else if constexpr (std::is_same_v<K, ExprAssign>) {
          // Plain `=` only. A compound assignment is an ExprBinary and prints its own operator, so
          // `a += b -= c` gives `(+= a (-= b c))` through the branch above.
          return "(= " + shape(*k.left) + " " + shape(*k.right) + ")";
        } else if constexpr (std::is_same_v<K, ExprCast>) {
          return "(as " + shape(*k.expr) + " " + text(to_tokens::to_token_stream(k.ty)) + ")";
        } else if constexpr (std::is_same_v<K, ExprUnary>) {
          return "(" + std::string(1, k.op_token.ch) + " " + shape(*k.expr) + ")";
        } else if constexpr (std::is_same_v<K, ExprReference>) {
          return std::string(k.mutability ? "(&mut " : "(& ") + shape(*k.expr) + ")";
        } else if constexpr (std::is_same_v<K, ExprRange>) {
          // Either bound may be missing and is then shown as `_`: `..b` gives `(.. _ b)`. The
          // first `*` opens the optional, the second the pointer to the node.
          return "(" + text(k.limits_tokens) + " " + (k.start ? shape(**k.start) : "_") + " " +
                 (k.end ? shape(**k.end) : "_") + ")";
        } else if constexpr (std::is_same_v<K, ExprCall>) {
          std::string s = "(call " + shape(*k.func);
          for (const auto& a : k.args) s += " " + shape(*a);
          return s + ")";
        } else if constexpr (std::is_same_v<K, ExprMethodCall>) {
          // Type arguments are left out, so `.sum::<u32>()` shows as `(.sum ...)`.
          std::string s = "(." + k.method.name + " " + shape(*k.receiver);
          for (const auto& a : k.args) s += " " + shape(*a);
          return s + ")";
        } else if constexpr (std::is_same_v<K, ExprField>) {
          // `a.0.1` gives `(. a 0.1)`, since `0.1` arrives as one literal and stays one member.
          // With a space, `a.0 .b` gives two nested fields.
          return "(. " + shape(*k.base) + " " + printer::to_string(k.member) + ")";
        } else if constexpr (std::is_same_v<K, ExprIndex>) {
          return "(idx " + shape(*k.base) + " " + shape(*k.index) + ")";
        } else if constexpr (std::is_same_v<K, ExprTry>) {
          return "(? " + shape(*k.expr) + ")";
        } else if constexpr (std::is_same_v<K, ExprAwait>) {
          return "(await " + shape(*k.base) + ")";
        } else if constexpr (std::is_same_v<K, ExprParen>) {
          return "(paren " + shape(*k.expr) + ")";
        } else if constexpr (std::is_same_v<K, ExprGroup>) {
          return "(group " + shape(*k.expr) + ")";
        } else if constexpr (std::is_same_v<K, ExprLet>) {
          return "(let " + text(to_tokens::to_token_stream(k.pat)) + " " + shape(*k.expr) + ")";
        } else if constexpr (std::is_same_v<K, ExprClosure>) {
          // Only the body is shown, because the question is how far it reaches: `a + |x| x * 2`
          // puts the whole product inside the closure.
          return "(closure " + shape(*k.body) + ")";
        } else if constexpr (std::is_same_v<K, ExprPath> || std::is_same_v<K, ExprLit>) {
          // Printing takes an Expr, so the bare alternative is copied into one with no attributes.
          return text(to_tokens::to_token_stream(Expr{{}, k}));
        } else {
          return "<" + text(to_tokens::to_token_stream(Expr{{}, k})) + ">";
        }
      },
      e.kind);
}

auto parse_e = [](parse::ParseStream& s) { return parse_expr(s); };

std::string shape_of(const char* src) {
  auto r = parse::parse_all(numbered(src), parse_e, kScope);
  // Returning the error as text makes a failed parse appear as a mismatch with its message, and
  // the rest of the table still runs.
  if (!r) return "error: " + r.error().message;
  return shape(*r);
}

TEST(Expr, PrecedenceAndAssociativity) {
  struct Case {
    const char* src;
    const char* shape;
  };
  // A cast binds tighter than `*` but looser than a prefix operator: `a * b as T` casts b alone,
  // while `-a as T` casts the negation. Subtraction groups to the left, assignment to the right.
  // `a<-b` has to be read as a comparison with a negated operand, and in `x as usize <= y` the `<`
  // must not open type arguments.
  const Case cases[] = {
      {"a + b * c", "(+ a (* b c))"},
      {"a * b + c", "(+ (* a b) c)"},
      {"a - b - c", "(- (- a b) c)"},
      {"a = b = c", "(= a (= b c))"},
      {"a += b -= c", "(+= a (-= b c))"},
      {"a || b && c", "(|| a (&& b c))"},
      {"a == b && c < d", "(&& (== a b) (< c d))"},
      {"a | b ^ c & d", "(| a (^ b (& c d)))"},
      {"a << b + c", "(<< a (+ b c))"},
      {"a >> b >= c", "(>= (>> a b) c)"},
      {"a + b as T", "(+ a (as b T))"},
      {"a * b as T", "(* a (as b T))"},
      {"-a as T", "(as (- a) T)"},
      {"!a as T", "(as (! a) T)"},
      {"*a as T", "(as (* a) T)"},
      {"&a as T", "(as (& a) T)"},
      {"a.b() as T", "(as (.b a) T)"},
      {"x as u8 as u16", "(as (as x u8) u16)"},
      {"x as u8 + 1", "(+ (as x u8) 1)"},
      {"x as usize <= y", "(<= (as x usize) y)"},
      {"a..b", "(.. a b)"},
      {"a..=b + 1", "(..= a (+ b 1))"},
      {"..", "(.. _ _)"},
      {"..b", "(.. _ b)"},
      {"a..", "(.. a _)"},
      {"a || b..c", "(.. (|| a b) c)"},
      {"x = a..b", "(= x (.. a b))"},
      {"- - a", "(- (- a))"},
      {"&&a", "(& (& a))"},
      {"&mut *a", "(&mut (* a))"},
      {"a?.b.await?", "(? (await (. (? a) b)))"},
      {"a.0.1", "(. a 0.1)"},
      {"a.0 .b", "(. (. a 0) b)"},
      {"f(a, b)(c)[d]", "(idx (call (call f a b) c) d)"},
      {"v.iter().map(|x| x + 1).sum::<u32>()", "(.sum (.map (.iter v) (closure (+ x 1))))"},
      {"|a, b| a + b", "(closure (+ a b))"},
      {"move || x = 1", "(closure (= x 1))"},
      {"a + |x| x * 2", "(+ a (closure (* x 2)))"},
      {"(a + b) * c", "(* (paren (+ a b)) c)"},
      {"f::<A, B>(x)", "(call f::<A,B> x)"},
      {"<T as Tr>::f(x)", "(call <TasTr>::f x)"},
      {"if let Some(x) = y && z {} else {}", "<ifletSome(x)=y&&z{}else{}>"},
      {"a < -b", "(< a (- b))"},
      {"a<-b", "(< a (- b))"},
      {"a &&b", "(&& a b)"},
      {"x&=y", "(&= x y)"},
      {"S { a: 1, b, ..base }.b", "(. <S{a:1,b,..base}> b)"},
      {"1.0.max(2.0)", "(.max 1.0 2.0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(shape_of(c.src), c.shape) << c.src;
}

TEST(Expr, ParsesAndPrintsBackTokenForToken) {
  // Several entries hinge on one token. `(a,)` is a tuple only because of its comma. In `for x in
  // 0.. { }` the range must leave the braces to the loop, and in the first `match` the arm ending
  // in `{ b }` is followed by the next arm without a comma.
  const char* cases[] = {
      "a + b * c - d / e % f",
      "x as i64",
      "foo::bar::<u8>(1, \"a\", 'c', b\"x\", 1.5e3, true)",
      "obj.method::<T>().field.0[3]?.await",
      "&raw const x",
      "&raw mut x",
      "async move { x.await }",
      "async { 1 }",
      "unsafe { *p }",
      "const { N * 2 }",
      "{ let x = 1; x }",
      "'outer: loop { break 'outer 5; }",
      "'a: { 1 }",
      "while let Some(x) = it.next() { f(x) }",
      "for (i, x) in v.iter().enumerate() { }",
      "for x in 0.. { }",
      "if a { b } else if c { d } else { e }",
      "match x { 0 => a, 1 | 2 if y > 1 => { b } Some(n) => c, _ => {} }",
      "match x { Point { x, y: 0, .. } => 1, [first, .., last] => 2, ref mut z @ 1..=5 => 3, -1 => 4 }",
      "|| ()",
      "|x: u8, (a, b): (u8, u8), _| -> u32 { x }",
      "async move |x| x",
      "for<'a> |x: &'a u8| *x",
      "static || 1",
      "return",
      "return x + 1",
      "break",
      "continue 'a",
      "()",
      "(a,)",
      "(a, b, c)",
      "[]",
      "[a, b, c,]",
      "[0u8; 32]",
      "Point { x: 1, y: 2 }",
      "Point { x, ..Default::default() }",
      "Tuple { 0: a, 1: b }",
      "vec![1, 2, 3]",
      "format!(\"{}\", x)",
      "m! { a b c }",
      "_",
      "x = 5",
      "x >>= 2",
      "!flag",
      "#[cfg(test)] a",
      "<Vec<u8>>::new()",
      "::std::mem::take(&mut x)",
      "Self::new()",
      "self.x",
      "super::f()",
      "crate::g()",
      "a == b",
      "x.0.1.2",
      "r#match + r#type",
  };
  for (const char* src : cases) read_back(src, parse_e, kScope);
}

// Query arguments arrive as one array expression; its elements must split
// exactly where Rust splits them.
TEST(Expr, ArrayElementsSplitWhereRustSplits) {
  struct Case {
    const char* src;
    // Written without spaces, since the elements are compared as text() prints them.
    std::vector<const char*> elems;
  };
  // Commas inside turbofish arguments, closure parameters, groups and types belong to the element.
  // `[a < b, c > d]` is the opposite case: the angle brackets are comparisons, so its comma does
  // split, giving `a<b` and `c>d`.
  const Case cases[] = {
      {"[]", {}},
      {"[a]", {"a"}},
      {"[a,]", {"a"}},
      {"[a, b]", {"a", "b"}},
      {"[f::<A, B>(x), y]", {"f::<A,B>(x)", "y"}},
      {"[|a, b| a + b, c]", {"|a,b|a+b", "c"}},
      {"[(a, b), [c, d], {e; f}]", {"(a,b)", "[c,d]", "{e;f}"}},
      {"[x as Vec<(u8, u16)>, y]", {"xasVec<(u8,u16)>", "y"}},
      {"[a < b, c > d]", {"a<b", "c>d"}},
      {"[S { a: 1, b: 2 }, m!(a, b)]", {"S{a:1,b:2}", "m!(a,b)"}},
      {"[if a { b } else { c }, match x { _ => 1, }]", {"ifa{b}else{c}", "matchx{_=>1,}"}},
      {"[<T as Tr<A, B>>::f(), ..]", {"<TasTr<A,B>>::f()", ".."}},
      {"[x.map(|(a, b)| a), 1]", {"x.map(|(a,b)|a)", "1"}},
      {"#[attr] [a]", {"a"}},
  };
  for (const Case& c : cases) {
    auto r = parse::parse_all(numbered(c.src), parse_expr_array, kScope);
    ASSERT_TRUE(r) << c.src << ": " << r.error().message;
    // get returns a pointer that is null for another node kind, so the check must come before the
    // elements are read.
    const ExprArray* a = r->get<ExprArray>();
    ASSERT_TRUE(a) << c.src;
    std::vector<std::string> got;
    for (const auto& e : a->elems) got.push_back(text(to_tokens::to_token_stream(e)));
    // The expected C strings are turned into std::string so that contents are compared, not
    // pointers.
    EXPECT_EQ(got, std::vector<std::string>(c.elems.begin(), c.elems.end())) << c.src;
  }
}

// Builds what a macro_rules fragment such as `$x:expr` looks like after substitution: tokens in a
// group without visible delimiters. The given span belongs to the group, not to the tokens inside.
TokenStream none_group(TokenStream inner, std::uint32_t span) {
  TokenStream out;
  out.push(Group(Delimiter::None, std::move(inner), Span{span}));
  return out;
}

TEST(Expr, OutermostCast) {
  struct Case {
    const char* src;
    const char* cast_type;  // null: no cast of the whole
  };
  // The answer is null unless the cast covers the whole expression. `a + b as T` casts only b, and
  // in `(x as T)` the written parentheses are not looked through, unlike the invisible groups
  // further down.
  const Case cases[] = {
      {"x as i64", "i64"},       {"x as _", "_"},           {"-a as T", "T"},
      {"a.b() as T", "T"},       {"&x as &T", "&T"},        {"x as u8 as u16", "u16"},
      {"a + b as T", nullptr},   {"(x as T)", nullptr},     {"x", nullptr},
      {"f(x as T)", nullptr},    {"x as T + 1", nullptr},   {"a = b as T", nullptr},
      {"|x| x as T", nullptr},   {"a..b as T", nullptr},    {"[x as T]", nullptr},
  };
  for (const Case& c : cases) {
    auto r = parse::parse_all(numbered(c.src), parse_e, kScope);
    ASSERT_TRUE(r) << c.src << ": " << r.error().message;
    const ExprCast* cast = outermost_cast(*r);
    if (!c.cast_type) {
      EXPECT_EQ(cast, nullptr) << c.src;
    } else {
      ASSERT_NE(cast, nullptr) << c.src;
      EXPECT_EQ(text(to_tokens::to_token_stream(cast->ty)), c.cast_type) << c.src;
    }
  }
  // Invisible groups are looked through: `$e` with `$e = x as _`, or a
  // `$x:expr` fragment cast inside another.
  auto nested = none_group(none_group(numbered("x as _"), 50), 51);
  auto r = parse::parse_all(nested, parse_e).value();
  // The groups stay in the tree as nodes. It is outermost_cast that steps through both of them to
  // reach `x as _`.
  ASSERT_TRUE(r.get<ExprGroup>());
  ASSERT_NE(outermost_cast(r), nullptr);
  EXPECT_TRUE(ty::is_infer(*outermost_cast(r)->ty));
  // Looking through the groups must not remove them: printing has to give back the same nested
  // tokens that went in.
  EXPECT_EQ(flat(to_tokens::to_token_stream(r)), flat(nested));

  TokenStream group_then_cast = none_group(numbered("a + b"), 50);
  group_then_cast.extend(numbered("as T"));
  r = parse::parse_all(group_then_cast, parse_e).value();
  ASSERT_NE(outermost_cast(r), nullptr);
  // Here `as T` applies to the whole of `a + b`, because the group holds it together. Without the
  // group, as in the table above, only b would be cast and the result would be null.
  EXPECT_TRUE(outermost_cast(r)->expr->get<ExprGroup>());
}

TEST(Expr, InvisibleGroupsAreAtoms) {
  // `$a * 2` with `$a = x + 1` multiplies the whole fragment.
  TokenStream input = none_group(numbered("x + 1"), 50);
  input.extend(numbered("* 2"));
  // Were the group flattened, `x + 1 * 2` would come out as `(+ x (* 1 2))`.
  EXPECT_EQ(shape(parse::parse_all(input, parse_e).value()), "(* (group (+ x 1)) 2)");

  // A path fragment continued by the tokens after it is read through.
  TokenStream path = none_group(numbered("a::b"), 50);
  path.extend(numbered("::c"));
  auto r = parse::parse_all(path, parse_e).value();
  // Unlike the sum above, this group does not survive as a node: `a::b` and `::c` merge into one
  // path of three segments.
  ASSERT_TRUE(r.get<ExprPath>());
  EXPECT_EQ(r.get<ExprPath>()->path.path.segments.size(), 3u);

  // A literal fragment `$l` = `-1`.
  r = parse::parse_all(none_group(numbered("-1"), 50), parse_e).value();
  // The minus stays a unary operator on the literal 1, inside the group.
  EXPECT_EQ(shape(r), "(group (- 1))");
}

TEST(Expr, Errors) {
  struct Case {
    const char* src;
    const char* message;
    Span span;
  };
  // Expected spans count tokens from 100, and each character of an operator counts: in `a == b ==
  // c` the second `==` starts at 104. A lifetime takes two numbers, so in `'a: x` the x is 103.
  // Input that ends inside a group is reported there and not at kScope, which is why `S { a: }`
  // expects 104. Adding a token to a case shifts the numbers after it.
  const Case cases[] = {
      {"", "unexpected end of input, expected expression", kScope},
      {"a +", "unexpected end of input, expected expression", kScope},
      {"a b", "unexpected token", Span{101}},
      {"f(a b)", "expected `,`", Span{103}},
      {"a == b == c", "comparison operators cannot be chained", Span{104}},
      {"x as", "unexpected end of input, expected type", kScope},
      {"[a; b; c]", "unexpected token", Span{104}},
      {"if a", "unexpected end of input, expected curly braces", kScope},
      {"match x { a => b c => d }", "expected `,` following `match` arm", Span{107}},
      {"|a b| a", "expected `,`", Span{102}},
      {"'a: x", "expected `while`, `for`, `loop` or `{` after a label", Span{103}},
      {"a.", "unexpected end of input, expected identifier", kScope},
      {"a.\"s\"", "expected identifier or integer", Span{102}},
      {"S { a: }", "unexpected end of input, expected expression", Span{104}},
      {"let = x", "expected pattern", Span{101}},
      {"struct", "expected expression", Span{100}},
      {",", "expected expression", Span{100}},
  };
  for (const Case& c : cases) {
    auto r = parse::parse_all(numbered(c.src), parse_e, kScope);
    ASSERT_FALSE(r) << c.src;
    EXPECT_EQ(r.error().message, c.message) << c.src;
    // Only the start of the error's range is compared.
    EXPECT_EQ(r.error().start, c.span) << c.src;
  }
  auto arr = parse::parse_all(numbered("(a, b)"), parse_expr_array, kScope);
  ASSERT_FALSE(arr);
  EXPECT_EQ(arr.error().message, "expected square brackets");
  // `[x; 3]` is a valid expression for parse_expr, but parse_expr_array takes only a list of
  // elements and stops at the `;`.
  arr = parse::parse_all(numbered("[x; 3]"), parse_expr_array, kScope);
  ASSERT_FALSE(arr);
  EXPECT_EQ(arr.error().message, "expected `,`");
}

TEST(Expr, HostileInputIsAnErrorNotACrash) {
  // The chains of ` + x`, `.f()` and ` as T` have no brackets, yet each link wraps the tree built
  // so far in another node. They must therefore meet the same bound as prefix operators and
  // parentheses, or the tree would grow too deep for code that recurses along it.
  const std::string deep[] = {
      std::string(100000, '-') + "x",
      std::string(100000, '!') + "x",
      std::string(50000, '&') + "x",
      [] {
        std::string s = "x";
        for (int i = 0; i < 100000; ++i) s += " + x";
        return s;
      }(),
      [] {
        std::string s = "x";
        for (int i = 0; i < 100000; ++i) s += ".f()";
        return s;
      }(),
      [] {
        std::string s = "x";
        for (int i = 0; i < 100000; ++i) s += " as T";
        return s;
      }(),
      [] {
        std::string s;
        for (int i = 0; i < 20000; ++i) s += "|x| ";
        return s + "x";
      }(),
      [] {
        std::string s;
        for (int i = 0; i < 20000; ++i) s += "a = ";
        return s + "x";
      }(),
      [] {
        std::string s;
        // Four hundred parentheses are enough to pass the bound; sixty, further down, must stay
        // within it.
        for (int i = 0; i < 400; ++i) s += "(";
        s += "x";
        for (int i = 0; i < 400; ++i) s += ")";
        return s;
      }(),
  };
  for (const std::string& src : deep) {
    auto r = parse::parse_all(numbered(src), parse_e, kScope);
    // These sources run to hundreds of thousands of characters, so a failure prints only the first
    // twenty.
    ASSERT_FALSE(r) << src.substr(0, 20);
    EXPECT_EQ(r.error().message, "nesting too deep to parse") << src.substr(0, 20);
  }
  // Ordinary depth is fine.
  std::string ok = "x";
  // Each of the sixty chained calls also nests parentheses in its argument, so chain depth and
  // bracket depth occur together.
  for (int i = 0; i < 60; ++i) ok += ".f(a + (b * c))";
  EXPECT_TRUE(parse::parse_all(numbered(ok), parse_e));
  std::string parens;
  for (int i = 0; i < 60; ++i) parens += "(";
  parens += "x";
  for (int i = 0; i < 60; ++i) parens += ")";
  EXPECT_TRUE(parse::parse_all(numbered(parens), parse_e));
}

}  // namespace

namespace {

// Runs `f` on a thread with a small stack (the compiler's own thread has
// more), so a nesting the bound still allows is shown to fit. AddressSanitizer
// makes every frame several times larger.
#ifdef __SANITIZE_ADDRESS__
constexpr std::size_t kSmallStack = std::size_t{16} << 20;
#else
// One MiB, against sixteen in the AddressSanitizer build.
constexpr std::size_t kSmallStack = std::size_t{1} << 20;
#endif

// Takes a plain function pointer because it travels through the thread's void* argument; a lambda
// passed here must not capture anything. The call returns only after the thread has been joined,
// so failures recorded in f still belong to the running test.
void on_small_stack(void (*f)()) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The size has to be set before pthread_create, which reads it from the attributes.
  pthread_attr_setstacksize(&attr, kSmallStack);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, [](void* arg) -> void* {
              reinterpret_cast<void (*)()>(arg)();
              return nullptr;
            }, reinterpret_cast<void*>(f)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Repeats open and close n times around core: nest("f(", "x", ")", 2) gives `f(f(x))`. An empty
// close suits prefix forms such as `-`.
std::string nest(const std::string& open, const std::string& core, const std::string& close, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += open;
  s += core;
  for (int i = 0; i < n; ++i) s += close;
  return s;
}

TEST(Expr, DeepestAllowedNestingFitsInOneMegabyteOfStack) {
  // An ASSERT that fails in this lambda leaves only the lambda. A stack overflow would not show as
  // a failed check at all; it would end the whole test program.
  on_small_stack([] {
    // Each row is the opening text, the core and the closing text for nest(). One step need not be
    // one level: `f::<Vec<` opens two lists of type arguments at a time.
    const std::string shapes[][3] = {
        {"(", "x", ")"},          {"[", "x", "]"},        {"f(", "x", ")"},
        {"|a| ", "x", ""},        {"-", "x", ""},         {"f::<Vec<", "u8", ">>"},
        {"if a {} else ", "{}", ""}, {"S { a: ", "x", " }"}, {"match x { _ => ", "x", " }"},
        {"a.b(", "x", ")"},       {"<", "T", ">::f"},       {"&[", "x", "]"},       {"x[", "i", "]"},
    };
    for (const auto& s : shapes) {
      // The deepest nesting that still parses, and one level more.
      int lo = 1, hi = 400;
      // Binary search for the largest count that parses, relying on every smaller count parsing
      // too. The midpoint is rounded up because lo moves to mid: with lo = 1 and hi = 2, rounding
      // down would give mid = 1 and the loop would never end.
      while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (parse::parse_all(numbered(nest(s[0], s[1], s[2], mid)), parse_e)) lo = mid;
        else hi = mid - 1;
      }
      // Guards against a bound so tight that the stack is never put to the test, and against a row
      // that fails to parse for some other reason, which would leave lo at 1.
      EXPECT_GE(lo, 30) << s[0];
      auto r = parse::parse_all(numbered(nest(s[0], s[1], s[2], lo + 1)), parse_e);
      ASSERT_FALSE(r) << s[0];
      // One step more must fail because of the depth and not through a syntax error, which
      // confirms that the search stopped at the bound.
      EXPECT_EQ(r.error().message, "nesting too deep to parse") << s[0];
      // Printing and dropping the deepest tree recurse along it too.
      auto deepest = parse::parse_all(numbered(nest(s[0], s[1], s[2], lo)), parse_e).value();
      EXPECT_FALSE(to_tokens::to_token_stream(deepest).empty());
    }
  });
}

}  // namespace
