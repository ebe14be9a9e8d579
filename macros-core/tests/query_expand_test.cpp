/*
 * Feeds hand-made query inputs and column descriptions to the MySQL query macro expansion and
 * compares the resulting tokens with expected Rust source. The helpers at the top build both
 * sides: input() parses argument text into expressions, describe() plays the database's answer,
 * and str() and rust() reduce actual and expected tokens to the same flat text. Whole expansions
 * go through expand(), while the argument bindings and column overrides are also called directly.
 * Flat text ignores spans, punct spacing and invisible groups, so the later tests that depend on
 * those walk the trees by hand or use expect_same(). The last tests check that token streams
 * prepared in advance equal the ones built afresh from templates.
 */
#include <gtest/gtest.h>

#include <functional>

#include "macros-core/src/database/impls.hpp"
#include "macros-core/src/query/mod.hpp"
#include "mysql/src/database.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/printer.hpp"

namespace {

using vorn_macros_core::query::expand_with_data;
using vorn_macros_core::query::data::QueryData;
using vorn_macros_core::query::input::QueryMacroInput;
using vorn_macros_core::query::input::RecordType;
using vorn_mysql::column::MySqlColumn;
using vorn_mysql::database::MySql;
using vorn_mysql::protocol::text::column::ColumnFlags;
using vorn_mysql::protocol::text::column::ColumnType;
using vorn_mysql::type_info::MySqlTypeInfo;
using rust_syntax::token::Span;
using rust_syntax::token::TokenStream;
using Data = QueryData<MySql>;
using Describe = Data::Describe;

// The span is stamped on the lexed tokens, which lets a test tell later where a token came from.
// Text that does not lex fails the running test and yields an empty stream, so the caller can go
// on.
TokenStream lex(std::string_view text, Span span = Span::call_site()) {
  auto t = rust_syntax::lexer::lex(text, span);
  EXPECT_TRUE(t) << text << ": " << (t ? "" : t.error().message);
  return t ? *t : TokenStream();
}

// Token-for-token text: every token followed by one space, whatever its
// spacing (a punct's spacing only tells how the text was written).
void flat(const TokenStream& t, std::string& out) {
  // Recurses into groups and appends to one shared string. `f(x)` becomes `f ( x ) `, the same as
  // for `f( x )`.
  for (const auto& tree : t) {
    if (const auto* g = tree.group()) {
      // Indexed by the numeric value of the delimiter, so the order must match the enumerators:
      // parenthesis, brace, bracket, none. An invisible group adds no text of its own, which means
      // two streams that differ only in such groups compare equal here.
      static const char* open[] = {"( ", "{ ", "[ ", ""};
      static const char* close[] = {") ", "} ", "] ", ""};
      out += open[static_cast<int>(g->delimiter)];
      flat(g->contents(), out);
      out += close[static_cast<int>(g->delimiter)];
    } else if (const auto* p = tree.punct()) {
      out += p->ch;
      out += ' ';
    } else {
      // Identifiers and literals go through the printer, which keeps a raw identifier's `r#`
      // visible in the text.
      out += rust_syntax::printer::to_string(tree) + " ";
    }
  }
}
std::string str(const TokenStream& t) {
  std::string out;
  flat(t, out);
  return out;
}
// The expected text is Rust source, lexed the same way templates are.
std::string rust(std::string_view text) { return str(lex(text)); }

// One described result column. The name may carry an override such as `n!: u64`. An empty nullable
// means the database could not tell, and the expansion then treats the column like a nullable one.
struct Col {
  const char* name;
  MySqlTypeInfo type;
  std::optional<bool> nullable;
};

// The NOT_NULL flag here does not decide whether the Rust type is wrapped in Option; the nullable
// value given to describe() does. With this type, false gives `i64` and true gives an Option
// around it.
const MySqlTypeInfo BIGINT{ColumnType::LongLong, ColumnFlags::NOT_NULL | ColumnFlags::BINARY, 20};
const MySqlTypeInfo VARCHAR{ColumnType::VarString, ColumnFlags::empty(), 1020};
// The type is known, but its Rust mapping needs the `bigdecimal` feature, which the tests expect
// to be off. It stands for the "feature required" errors.
const MySqlTypeInfo DECIMAL{ColumnType::NewDecimal, ColumnFlags::BINARY, 10};
// Has no Rust mapping at all. Besides provoking that error, it serves as a probe: a test that
// passes it as a parameter type and still succeeds proves that the type was not looked up.
const MySqlTypeInfo GEOMETRY{ColumnType::Geometry, ColumnFlags::BINARY, std::nullopt};

// Builds the column list and the nullability list in step, since entry i of one belongs to entry i
// of the other. The ordinal comes from the position, so the first column is 0 in generated reads,
// while error messages call it #1.
Describe describe(std::vector<Col> cols, std::optional<Describe::Parameters> params) {
  std::vector<MySqlColumn> columns;
  std::vector<std::optional<bool>> nullable;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    columns.emplace_back(i, vorn_core::ext::ustr::UStr::make(cols[i].name), cols[i].type);
    nullable.push_back(cols[i].nullable);
  }
  return Describe(std::move(columns), std::move(params), std::move(nullable));
}

// Parameters is a variant: alternative 1 holds a bare count, alternative 0 a list of types. The
// index is spelled out to choose the alternative. A count allows the number of arguments to be
// compared but gives nothing to check their types against.
Describe::Parameters count(std::size_t n) { return Describe::Parameters(std::in_place_index<1>, n); }
// With a list of types, the expected number of arguments is the list's length, and each type can
// produce a check block for the argument at the same position.
Describe::Parameters types(std::vector<MySqlTypeInfo> t) {
  return Describe::Parameters(std::in_place_index<0>, std::move(t));
}

// Gives the parts of an input distinguishable spans: 7 for the SQL source and 100 + i for argument
// i, so a token with span 101 comes from the second argument. A default record is the anonymous
// one, and checked keeps its default, which turns type checks on.
QueryMacroInput input(std::string sql, std::vector<std::string> args = {}, RecordType record = {}) {
  QueryMacroInput in;
  in.sql = std::move(sql);
  in.source_span = Span{7};
  in.record_type = std::move(record);
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Goes through the real expression parser, so casts and calls arrive as syntax nodes. That
    // matters because the binding code decides by the outermost cast whether to strip it or skip a
    // check.
    auto e = rust_syntax::parse::parse_all(lex(args[i], Span{static_cast<std::uint32_t>(100 + i)}),
                                           rust_syntax::expr::parse_expr);
    EXPECT_TRUE(e) << args[i];
    in.args.push_back(std::move(*e));
  }
  return in;
}

// Takes the description ready-made instead of asking a server for it, so a test can combine a
// query with columns that would never belong to it.
vorn_macros_core::Result<TokenStream> expand(QueryMacroInput in, Describe d) {
  return expand_with_data<MySql>(std::move(in), Data::from_describe(in.sql, std::move(d)), true);
}

// Follows one query from end to end. `id` is described as non-null BIGINT and becomes a plain
// `i64`; `name` may be null and becomes an Option of String. The single argument gives `arg0`, a
// reserve of 1usize and one add. Because the parameters are only a count, no type check appears
// between the binding and the reserve call.
TEST(QueryExpansion, WorkedExample) {
  auto out = expand(input("SELECT id, name FROM users WHERE id = ?", {"user_id"}),
                    describe({{"id", BIGINT, false}, {"name", VARCHAR, true}}, count(1)));
  ASSERT_TRUE(out) << out.error().display();
  // Both sides pass through the same flattening, so the line breaks and indentation of the
  // expected text do not matter, but each token and its order do.
  EXPECT_EQ(str(*out), rust(R"~({ #[allow(clippy::all)] {
    use ::vorn::Arguments as _;
    let arg0 = &(user_id);
    let mut query_args = <vorn::mysql::MySql as ::vorn::database::Database>::Arguments::<'_>::default();
    query_args.reserve(1usize, 0 + ::vorn::encode::Encode::<vorn::mysql::MySql>::size_hint(arg0));
    let query_args = ::core::result::Result::<_, ::vorn::error::BoxDynError>::Ok(query_args).and_then(move |mut query_args| query_args.add(arg0).map(move |()| query_args));
    #[derive(Debug)] #[allow(non_snake_case)] struct Record { r#id: i64, r#name: ::std::option::Option<String>, }
    ::vorn::__query_with_result::<vorn::mysql::MySql, _>("SELECT id, name FROM users WHERE id = ?", query_args).try_map(|row: vorn::mysql::MySqlRow| {
      use ::vorn::Row as _;
      #[allow(non_snake_case)] let vorn_query_as_id = row.try_get_unchecked::<i64, _>(0usize)?.into();
      #[allow(non_snake_case)] let vorn_query_as_name = row.try_get_unchecked::<::std::option::Option<String>, _>(1usize)?.into();
      ::std::result::Result::Ok(Record { r#id: vorn_query_as_id, r#name: vorn_query_as_name })
    })
  } })~"));
}

}  // namespace

namespace {

using vorn_macros_core::query::input::RecordType;

// Parses a path or generic type for the record key, as in `my::Row`. The generated code then fills
// that type by field name instead of declaring a Record struct.
RecordType explicit_type(std::string_view ty) {
  auto t = rust_syntax::parse::parse_all(lex(ty), [](rust_syntax::parse::ParseStream& in) { return rust_syntax::ty::parse_type(in); });
  EXPECT_TRUE(t) << ty;
  return RecordType{RecordType::ExplicitType{std::move(*t)}};
}
RecordType scalar() { return RecordType{RecordType::Scalar{}}; }

// Varies the record type, the columns and the checked switch with no arguments, so the bindings
// are the same in all cases. The cases therefore spell out only the final expression, and the loop
// adds the surrounding block.
TEST(QueryExpansion, OutputShapes) {
  // Carries NOT_NULL on purpose while some cases describe the column as nullable: those must still
  // give an Option, as nullability is taken from the description.
  const MySqlTypeInfo INT{ColumnType::Long, ColumnFlags::NOT_NULL, 11};
  struct Case {
    std::string sql;
    std::vector<Col> cols;
    RecordType record;
    bool checked;
    std::string expected;  // Rust text of the output expression
  };
  // For `n!: u64` on a nullable column, the `!` removes the Option and `u64` replaces `i32`,
  // giving plain `u64`. In the explicit record, `a: _` leaves the type to inference through
  // `try_get`, while `b?: _` still forces an Option around the inferred type.
  const Case cases[] = {
      // No result columns: the plain query, whatever the record type.
      {"UPDATE t SET a = 1", {}, {}, true,
       R"~(::vorn::__query_with_result::<vorn::mysql::MySql, _>("UPDATE t SET a = 1", query_args))~"},
      {"UPDATE t SET a = 1", {}, scalar(), true,
       R"~(::vorn::__query_with_result::<vorn::mysql::MySql, _>("UPDATE t SET a = 1", query_args))~"},
      {"UPDATE t SET a = 1", {}, explicit_type("Row"), true,
       R"~(::vorn::__query_with_result::<vorn::mysql::MySql, _>("UPDATE t SET a = 1", query_args))~"},
      // Scalar: the column's type, in Option unless described non-null.
      {"SELECT 1", {{"n", INT, false}}, scalar(), true,
       R"~(::vorn::__query_scalar_with_result::<vorn::mysql::MySql, i32, _>("SELECT 1", query_args))~"},
      {"SELECT 1", {{"n", INT, std::nullopt}}, scalar(), true,
       R"~(::vorn::__query_scalar_with_result::<vorn::mysql::MySql, ::std::option::Option<i32>, _>("SELECT 1", query_args))~"},
      {"SELECT 1", {{"n!: u64", INT, true}}, scalar(), true,
       R"~(::vorn::__query_scalar_with_result::<vorn::mysql::MySql, u64, _>("SELECT 1", query_args))~"},
      // A name that is no identifier: the looked-up type, or `_` unchecked.
      {"SELECT count(*)", {{"count(*)", INT, false}}, scalar(), true,
       R"~(::vorn::__query_scalar_with_result::<vorn::mysql::MySql, i32, _>("SELECT count(*)", query_args))~"},
      {"SELECT count(*)", {{"count(*)", INT, true}}, scalar(), true,
       R"~(::vorn::__query_scalar_with_result::<vorn::mysql::MySql, ::std::option::Option<i32>, _>("SELECT count(*)", query_args))~"},
      {"SELECT count(*)", {{"count(*)", INT, false}}, scalar(), false,
       R"~(::vorn::__query_scalar_with_result::<vorn::mysql::MySql, _, _>("SELECT count(*)", query_args))~"},
      // Explicit record: wildcards allowed; unchecked reads take no type.
      {"S", {{"a: _", INT, false}, {"b?: _", INT, false}, {"type", INT, false}}, explicit_type("my::Row"), true,
       R"~(::vorn::__query_with_result::<vorn::mysql::MySql, _>("S", query_args).try_map(|row: vorn::mysql::MySqlRow| {
            use ::vorn::Row as _;
            #[allow(non_snake_case)] let vorn_query_as_a = row.try_get(0usize)?;
            #[allow(non_snake_case)] let vorn_query_as_b = row.try_get::<::std::option::Option<_>, _>(1usize)?;
            #[allow(non_snake_case)] let vorn_query_as_type = row.try_get_unchecked::<i32, _>(2usize)?.into();
            ::std::result::Result::Ok(my::Row { r#a: vorn_query_as_a, r#b: vorn_query_as_b, r#type: vorn_query_as_type })
          }))~"},
      {"S", {{"a", INT, false}}, explicit_type("Row"), false,
       R"~(::vorn::__query_with_result::<vorn::mysql::MySql, _>("S", query_args).try_map(|row: vorn::mysql::MySqlRow| {
            use ::vorn::Row as _;
            #[allow(non_snake_case)] let vorn_query_as_a = row.try_get_unchecked(0usize)?;
            ::std::result::Result::Ok(Row { r#a: vorn_query_as_a })
          }))~"},
  };
  for (const auto& c : cases) {
    auto in = input(c.sql, {}, c.record);
    // The switch has to be set before the input is handed over. With false, a scalar without an
    // override gets `_` and record fields are read without a type.
    in.checked = c.checked;
    // A count of 0 matches the empty argument list; any other count would end in the parameter
    // error before an output is made.
    auto out = expand(std::move(in), describe(c.cols, count(0)));
    ASSERT_TRUE(out) << c.sql << ": " << out.error().display();
    // Without arguments there is no mutable query_args and no reserve call: the default value goes
    // straight into the Ok that the output expression consumes.
    EXPECT_EQ(str(*out), rust("{ #[allow(clippy::all)] { use ::vorn::Arguments as _;"
                              "let query_args = ::core::result::Result::<_, ::vorn::error::BoxDynError>::Ok("
                              "<vorn::mysql::MySql as ::vorn::database::Database>::Arguments::<'_>::default());" +
                              c.expected + "} }"))
        << c.sql;
  }
}

// Covers the small grammar inside a column name: an identifier, then an optional `!` or `?`, then
// an optional `: type`. A marker beats the described nullability in both directions; without one,
// true and unknown both wrap the type, even an overriding one.
TEST(QueryExpansion, ColumnOverrides) {
  using vorn_macros_core::query::output::column_to_rust;
  const MySqlTypeInfo INT{ColumnType::Long, ColumnFlags::NOT_NULL, 11};
  struct Case {
    const char* name;
    std::optional<bool> nullable;
    // Also selects the kind of case: when it is null, type holds the full error message and no
    // column is expected.
    const char* field;  // printed field identifier, or null for an error
    const char* type;   // Rust text of the type, or the error message
  };
  // Examples to trace: `total: MyAmount` with nullable true gives an Option of MyAmount, and
  // `total!: Vec<u8>` gives the bare type despite nullable true. `type` works because fields are
  // written raw as `r#type`, but `self` and `_` cannot be raw identifiers and are refused. A
  // second marker, as in `x!!`, is an error.
  const Case cases[] = {
      {"id", false, "r#id", "i32"},
      {"id", true, "r#id", "::std::option::Option<i32>"},
      {"id", std::nullopt, "r#id", "::std::option::Option<i32>"},
      {"id!", true, "r#id", "i32"},
      {"id?", false, "r#id", "::std::option::Option<i32>"},
      {"total: MyAmount", true, "r#total", "::std::option::Option<MyAmount>"},
      {"total: MyAmount", false, "r#total", "MyAmount"},
      {"total!: Vec<u8>", true, "r#total", "Vec<u8>"},
      {"total?: a::B<'static, T>", false, "r#total", "::std::option::Option<a::B<'static, T>>"},
      {"x: _", false, "r#x", "_"},
      {"x: _", true, "r#x", "::std::option::Option<_>"},
      {"x!: _", true, "r#x", "_"},
      {"x?: _", false, "r#x", "::std::option::Option<_>"},
      {"type", false, "r#type", "i32"},
      {"_id", false, "r#_id", "i32"},
      {"naïve", false, "r#naïve", "i32"},
      {"count(*)", false, nullptr, R"~(column name "count(*)" is invalid: "count(*)" is not a valid Rust identifier)~"},
      {"1x", false, nullptr, R"~(column name "1x" is invalid: "1x" is not a valid Rust identifier)~"},
      {"", false, nullptr, R"~(column name "" is invalid: "" is not a valid Rust identifier)~"},
      {"_", false, nullptr, R"~(column name "_" is invalid: "_" is not a valid Rust identifier)~"},
      {"self", false, nullptr, R"~(column name "self" is invalid: "self" is not a valid Rust identifier)~"},
      {"a b", false, nullptr, R"~(column name "a b" is invalid: "a b" is not a valid Rust identifier)~"},
      {"x:", false, nullptr, R"~(column name "x:" is invalid: unexpected end of input, expected type)~"},
      {"x!!", false, nullptr, R"~(column name "x!!" is invalid: unexpected token)~"},
      {"x?!", false, nullptr, R"~(column name "x?!" is invalid: unexpected token)~"},
  };
  for (const auto& c : cases) {
    // Describes one column at a time, so the index passed to the conversion is 0 throughout.
    const auto d = describe({{c.name, INT, c.nullable}}, count(0));
    auto col = column_to_rust<MySql>(d, 0);
    if (c.field == nullptr) {
      ASSERT_FALSE(col) << c.name;
      EXPECT_EQ(col.error().display(), c.type);
      // A bad column name comes from the query's result, not from a token in the macro input, so
      // the error is a plain message without a position.
      EXPECT_FALSE(col.error().is_syntax());
      continue;
    }
    ASSERT_TRUE(col) << c.name << ": " << col.error().display();
    EXPECT_EQ(rust_syntax::printer::to_string(rust_syntax::token::TokenTree(col->field_ident)), c.field);
    EXPECT_EQ(str(col->column_type.tokens()), rust(c.type)) << c.name;
    // Drops the two characters `r#` from the field, so `r#id` must be read into a local named
    // `vorn_query_as_id`. The prefix also lets a column called `type` have an ordinary local name.
    EXPECT_EQ(col->local_ident.name, "vorn_query_as_" + std::string(c.field).substr(2));
  }
}

// An unmapped column type does not make the expansion fail. It succeeds and puts a
// `compile_error!` where the type belongs, so the message reaches the user when the generated code
// is compiled. Unmapped parameter types behave differently and are returned as errors.
TEST(QueryExpansion, ColumnsWithoutAMappingExpandToACompileError) {
  auto out = expand(input("S"), describe({{"price", DECIMAL, false}, {"shape", GEOMETRY, true}}, count(0)));
  ASSERT_TRUE(out) << out.error().display();
  // Flattened once, so that pieces of the large expansion can be found by plain text search.
  const std::string text = str(*out);
  // The needle is flattened like the haystack, otherwise spacing would prevent a match. It
  // includes the field name and the closing comma, so the error must be the whole type. For the
  // nullable `shape` column, the error sits inside an Option.
  EXPECT_NE(text.find(rust(R"~(r#price: ::core::compile_error! { "Vorn feature `bigdecimal` required for type DECIMAL of column #1 (\"price\")" },)~")),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(rust(R"~(r#shape: ::std::option::Option<::core::compile_error! { "no built in mapping found for type GEOMETRY of column #2 (\"shape\"); a type override may be required, see documentation for details" }>,)~")),
            std::string::npos)
      << text;
}

// Cases where the expansion must return an error instead of tokens. The wildcard is refused for
// the anonymous record because a struct that is being declared needs concrete field types;
// OutputShapes shows the same `a: _` accepted with an explicit record.
TEST(QueryExpansion, Errors) {
  const MySqlTypeInfo INT{ColumnType::Long, ColumnFlags::NOT_NULL, 11};
  struct Case {
    QueryMacroInput in;
    Describe d;
    const char* message;
    // True when the error must be a syntax error placed on the SQL source, which input() marks
    // with span 7. The other errors are plain messages with no position.
    bool at_source_span;
  };
  // The expected number comes from the count or from the length of the type list: two against
  // three arguments, and one listed type against none. The two-column scalar query supplies its
  // one argument correctly, so the column error is the first one that can arise.
  const Case cases[] = {
      {input("S", {"a", "b", "c"}), describe({}, count(2)), "expected 2 parameters, got 3", false},
      {input("S", {}), describe({}, types({INT})), "expected 1 parameters, got 0", false},
      {input("S", {"a"}, scalar()), describe({{"a", INT, false}, {"b", INT, false}}, count(1)),
       "expected exactly 1 column, got 2", true},
      {input("S", {}, {}), describe({{"a: _", INT, false}}, count(0)),
       "wildcard overrides are only allowed with an explicit record type, e.g. `query_as!()` and its variants", false},
      {input("S", {}, {}), describe({{"a?: _", INT, false}}, count(0)),
       "wildcard overrides are only allowed with an explicit record type, e.g. `query_as!()` and its variants", false},
      {input("S", {}, {}), describe({{"count(*)", INT, false}}, count(0)),
       R"~(column name "count(*)" is invalid: "count(*)" is not a valid Rust identifier)~", false},
      {input("S", {}, explicit_type("R")), describe({{"1x", INT, false}}, count(0)),
       R"~(column name "1x" is invalid: "1x" is not a valid Rust identifier)~", false},
  };
  for (const auto& c : cases) {
    // The table is const, so the input and the description are copied for each call and the
    // expansion may consume its own copies.
    auto out = expand(c.in, c.d);
    ASSERT_FALSE(out) << c.message;
    EXPECT_EQ(out.error().display(), c.message);
    EXPECT_EQ(out.error().is_syntax(), c.at_source_span) << c.message;
    // syntax() is read only for errors that are expected to have a position; for the plain ones
    // there is nothing to look at.
    if (c.at_source_span) {
      EXPECT_EQ(out.error().syntax()->start, Span{7});
    }
  }
  // Unknown parameters are not counted; a concrete override is no wildcard.
  EXPECT_TRUE(expand(input("S", {"a", "b"}), describe({{"a: i64", INT, false}}, std::nullopt)));
}

}  // namespace

namespace {

using vorn_macros_core::query::args::quote_args;

// Has neither the NOT_NULL flag nor a size. It still maps to `i32`, and never to an Option,
// because parameter checks name the plain type.
const MySqlTypeInfo INT_PARAM{ColumnType::Long, ColumnFlags::empty(), std::nullopt};

// Produces the expected text of one argument check. The block sits under `if false`, so it never
// runs, yet the Rust compiler still type-checks it and reports an argument that does not fit the
// column type. arg is the name of the binding, not the user's expression, so the expression is not
// evaluated a second time.
std::string check_block(std::string_view arg, std::string_view ty) {
  return "#[allow(clippy::missing_panics_doc, clippy::unreachable)] if false {"
         " use ::vorn::ty_match::{WrapSameExt as _, MatchBorrowExt as _};"
         " let expr = ::vorn::ty_match::dupe_value(" + std::string(arg) + ");"
         " let ty_check = ::vorn::ty_match::WrapSame::<" + std::string(ty) + ", _>::new(&expr).wrap_same();"
         " let (mut _ty_check, match_borrow) = ::vorn::ty_match::MatchBorrow::new(ty_check, &expr);"
         " _ty_check = match_borrow.match_borrow();"
         " ::std::unreachable!(); }";
}

// Calls the binding code directly and varies what is known about the parameters. The output has a
// fixed order: all bindings, then the checks, then the reserve and add calls.
TEST(QueryArguments, Binding) {
  struct Case {
    std::vector<std::string> args;
    // Empty means the description says nothing about parameters. That gives the same output as a
    // count: bindings without checks.
    std::optional<Describe::Parameters> params;
    bool checked;
    std::string expected;
  };
  // The tail refers to the arguments only as `arg0` and `arg1`, so it is the same for every
  // two-argument case, whatever the expressions, casts or checks before it.
  const std::string two_args_tail =
      "let mut query_args = <vorn::mysql::MySql as ::vorn::database::Database>::Arguments::<'_>::default();"
      "query_args.reserve(2usize, 0 + ::vorn::encode::Encode::<vorn::mysql::MySql>::size_hint(arg0)"
      " + ::vorn::encode::Encode::<vorn::mysql::MySql>::size_hint(arg1));"
      "let query_args = ::core::result::Result::<_, ::vorn::error::BoxDynError>::Ok(query_args)"
      ".and_then(move |mut query_args| query_args.add(arg0).map(move |()| query_args))"
      ".and_then(move |mut query_args| query_args.add(arg1).map(move |()| query_args));";
  // GEOMETRY parameters show that a check was really skipped: looking the type up would return an
  // error, as CheckErrors demonstrates. In `a + b as i64` the cast binds tighter than the plus and
  // covers only `b`, so the argument as a whole is still checked. In `(x as _)` the parentheses
  // keep the cast, and with it the check.
  const Case cases[] = {
      {{}, count(0), true,
       "let query_args = ::core::result::Result::<_, ::vorn::error::BoxDynError>::Ok("
       "<vorn::mysql::MySql as ::vorn::database::Database>::Arguments::<'_>::default());"},
      // A count (what MySQL reports) checks nothing.
      {{"a", "b.c()"}, count(2), true, "let arg0 = &(a); let arg1 = &(b.c());" + two_args_tail},
      {{"a", "b"}, std::nullopt, true, "let arg0 = &(a); let arg1 = &(b);" + two_args_tail},
      // Parameter types: one check per argument, unless unchecked.
      {{"a", "b"}, types({INT_PARAM, INT_PARAM}), true,
       "let arg0 = &(a); let arg1 = &(b);" + check_block("arg0", "i32") + check_block("arg1", "i32") + two_args_tail},
      {{"a", "b"}, types({INT_PARAM, GEOMETRY}), false, "let arg0 = &(a); let arg1 = &(b);" + two_args_tail},
      // Casts: a cast to `_` is stripped, any cast skips the check;
      // parentheses hide a cast; a cast of a part is no cast of the whole.
      {{"x as _", "y as i64"}, types({GEOMETRY, GEOMETRY}), true,
       "let arg0 = &(x); let arg1 = &(y as i64);" + two_args_tail},
      {{"(x as _)", "a + b as i64"}, types({INT_PARAM, INT_PARAM}), true,
       "let arg0 = &((x as _)); let arg1 = &(a + b as i64);" + check_block("arg0", "i32") +
           check_block("arg1", "i32") + two_args_tail},
      {{"-x as _", "f::<A, B>(1, 2).g() as u8"}, types({GEOMETRY, GEOMETRY}), true,
       "let arg0 = &(-x); let arg1 = &(f::<A, B>(1, 2).g() as u8);" + two_args_tail},
  };
  for (const auto& c : cases) {
    auto in = input("S", c.args);
    in.checked = c.checked;
    auto out = quote_args<MySql>(in, describe({}, c.params));
    ASSERT_TRUE(out) << out.error().display();
    EXPECT_EQ(str(*out), rust(c.expected)) << c.expected;
  }
}

TEST(QueryArguments, CastsInsideMacroFragmentsAreFound) {
  // `$e:expr` arrives in an invisible group: the cast to `_` inside is
  // stripped and the group kept; a check is skipped.
  TokenStream grouped({rust_syntax::token::Group(rust_syntax::token::Delimiter::None, lex("x as _", Span{100}), Span{100})});
  // Starts without arguments and adds the expression by hand, because input() lexes source text,
  // and an invisible group has no spelling in source text.
  QueryMacroInput in = input("S");
  in.args.push_back(*rust_syntax::parse::parse_all(grouped, rust_syntax::expr::parse_expr));
  auto out = quote_args<MySql>(in, describe({}, types({GEOMETRY})));
  ASSERT_TRUE(out) << out.error().display();
  // The output starts with `let arg0 = &(...)`, so the indexes run 0 `let`, 1 `arg0`, 2 `=`, 3
  // `&`, and 4 is the parenthesised argument.
  std::vector<rust_syntax::token::TokenTree> trees(out->begin(), out->end());
  const auto* paren = trees[4].group();
  ASSERT_NE(paren, nullptr);
  // One token inside the parentheses means the invisible group is still there. Flat text could not
  // show this, since it prints the group's contents alone.
  ASSERT_EQ(paren->contents().size(), 1u);
  const auto* none = paren->contents()[0].group();
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->delimiter, rust_syntax::token::Delimiter::None);
  // Of `x as _` only `x` is left. The GEOMETRY parameter type also shows that the cast was seen
  // through the group, as a check would have failed.
  EXPECT_EQ(str(none->contents()), "x ");
}

// Spans decide where the Rust compiler points and how names resolve. The template tokens take the
// argument's span so that a type mismatch is shown at the user's expression, while `arg0` must
// keep the call site span to refer to the binding made outside the block.
TEST(QueryArguments, CheckBlockTakesTheArgumentsSpanButNotItsName) {
  auto out = quote_args<MySql>(input("S", {"user_id"}), describe({}, types({INT_PARAM})));
  ASSERT_TRUE(out);
  // let arg0 = &(user_id); #[...] if false { ... }
  std::vector<rust_syntax::token::TokenTree> trees(out->begin(), out->end());
  // After the binding's six tokens (0 to 5, the semicolon included) come `#`, the attribute
  // brackets, `if`, `false` and the block, which puts the block at index 10. The size is asserted
  // first because the indexes below rely on it.
  ASSERT_GT(trees.size(), 10u);
  EXPECT_EQ(trees[6].punct()->ch, '#');
  EXPECT_EQ(trees[6].span(), Span{100});  // the template's own tokens: the argument's span
  const auto* block = trees[10].group();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->span, Span{100});
  // Without these flags the walk would also pass on a block that contains neither name.
  bool saw_arg = false, saw_type = false;
  // A std::function because the lambda calls itself to enter nested groups, and it needs a name it
  // can capture for that.
  std::function<void(const TokenStream&)> walk = [&](const TokenStream& ts) {
    for (const auto& t : ts) {
      if (const auto* g = t.group()) walk(g->contents());
      if (const auto* i = t.ident()) {
        if (i->name == "arg0") {
          saw_arg = true;
          EXPECT_EQ(i->span, Span::call_site());  // the binding keeps the call site
        } else if (i->name == "i32") {
          saw_type = true;
          EXPECT_EQ(i->span, Span{100});
        } else {
          // Covers the remaining identifiers, such as `expr` and `ty_check`; the name is added to
          // the message to show which one is off.
          EXPECT_EQ(i->span, Span{100}) << i->name;
        }
      }
    }
  };
  walk(block->contents());
  EXPECT_TRUE(saw_arg && saw_type);
}

// A parameter type without a mapping makes the binding code return an error instead of writing
// `compile_error!` into the output. Numbers in the messages start at 1: with INT_PARAM first and
// DECIMAL second, the first argument passes and the message names #2.
TEST(QueryArguments, CheckErrors) {
  const MySqlTypeInfo JSON_PARAM{ColumnType::Json, ColumnFlags::BINARY, std::nullopt};
  struct Case {
    Describe::Parameters params;
    const char* message;
  };
  const Case cases[] = {
      {types({INT_PARAM, DECIMAL}), "optional vorn feature `bigdecimal` required for type DECIMAL of param #2"},
      {types({GEOMETRY, INT_PARAM}),
       "no built in mapping found for type GEOMETRY for param #1; a type override may be required, see documentation "
       "for details"},
  };
  for (const auto& c : cases) {
    auto out = quote_args<MySql>(input("S", {"a", "b"}), describe({}, c.params));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().display(), c.message);
    EXPECT_FALSE(out.error().is_syntax());
  }
  // The counterpart to the failing cases: JSON does have a mapping, so the same call succeeds.
  EXPECT_TRUE(quote_args<MySql>(input("S", {"a"}), describe({}, types({JSON_PARAM}))));
}

}  // namespace

namespace {

// Token for token, with spacing, spans and delimiters.
void expect_same(const TokenStream& a, const TokenStream& b, const std::string& what) {
  // Sizes must agree before the loop indexes both streams. A failed ASSERT leaves only this call,
  // so an outer level of the recursion goes on with its next token.
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto &x = a[i], &y = b[i];
    // Ensures that both trees are of the same kind, so the branches below can use y's group,
    // punct, ident or literal without testing for null.
    ASSERT_EQ(x.variant().index(), y.variant().index()) << what << " #" << i;
    EXPECT_EQ(x.span(), y.span()) << what << " #" << i;
    if (const auto* g = x.group()) {
      EXPECT_EQ(g->delimiter, y.group()->delimiter) << what;
      // The opening and closing delimiters have spans of their own, apart from the span of the
      // group as a whole, so they are compared separately.
      EXPECT_EQ(g->span_open, y.group()->span_open) << what;
      EXPECT_EQ(g->span_close, y.group()->span_close) << what;
      expect_same(g->contents(), y.group()->contents(), what);
    } else if (const auto* p = x.punct()) {
      EXPECT_EQ(p->ch, y.punct()->ch) << what;
      // Spacing tells `::` written as one operator from two separate colons, a difference that
      // flat text hides.
      EXPECT_EQ(p->spacing, y.punct()->spacing) << what << " #" << i;
    } else if (const auto* id = x.ident()) {
      EXPECT_EQ(id->name, y.ident()->name) << what;
      EXPECT_EQ(id->raw, y.ident()->raw) << what;
    } else {
      EXPECT_EQ(x.literal()->text, y.literal()->text) << what;
    }
  }
}

// The column types kept once per process are what get_column_type (and
// wrap_option) make each time, for every column type code and flag set the
// table tells apart, mapped or not.
TEST(QueryExpansion, KeptColumnTypesAreTheLookedUpOnes) {
  using vorn_macros_core::query::output::get_column_type;
  using vorn_macros_core::query::output::known_column_type;
  using vorn_macros_core::query::output::wrap_option;
  // Five flag sets, two sizes and both nullabilities give 20 combinations for each column type
  // code.
  const ColumnFlags flag_sets[] = {ColumnFlags::empty(), ColumnFlags::NOT_NULL, ColumnFlags::BINARY,
                                   ColumnFlags::UNSIGNED, ColumnFlags::UNSIGNED | ColumnFlags::BINARY};
  // Counts the combinations that have a mapping. If none did, the loop would compare nothing, and
  // the check after it catches that.
  std::size_t known = 0;
  for (const ColumnType type : vorn_mysql::protocol::text::column::ALL_COLUMN_TYPES) {
    for (const ColumnFlags flags : flag_sets) {
      for (const std::optional<std::uint32_t> size : {std::optional<std::uint32_t>(), std::optional<std::uint32_t>(1)}) {
        const MySqlColumn column(0, vorn_core::ext::ustr::UStr::make("c"), MySqlTypeInfo{type, flags, size});
        for (const bool nullable : {false, true}) {
          const TokenStream* kept = known_column_type<MySql>(column, nullable);
          // Without a mapping the kept table must answer null instead of holding a stream. The
          // lookup is not compared in that case, as it would yield a `compile_error!` whose text
          // depends on the column.
          if (!MySql::return_type_for_id(column.type_info())) {
            EXPECT_EQ(kept, nullptr);
            continue;
          }
          ASSERT_NE(kept, nullptr);
          ++known;
          TokenStream looked_up = get_column_type<MySql>(0, column);
          // The kept stream for a nullable column already contains the Option, so the looked-up
          // one has to be wrapped before the two are compared.
          if (nullable) looked_up = wrap_option(std::move(looked_up));
          expect_same(*kept, looked_up, str(looked_up));
        }
      }
    }
  }
  EXPECT_GT(known, 0u);
}

// The shared index groups are the groups quote makes of the same text.
TEST(QueryExpansion, SharedGroupsAreTheQuotedOnes) {
  namespace groups = vorn_macros_core::query::groups;
  using rust_syntax::quote::quote;
  const std::pair<rust_syntax::token::TokenTree, TokenStream> cases[] = {
      {groups::usize_index(0), quote("(0usize)")},
      {groups::usize_index(63), quote("(63usize)")},
      {groups::usize_index(64), quote("(64usize)")},
      {groups::usize_index(1000), quote("(1000usize)")},
  };
  // A shared group is a single tree and is put into a stream of its own, because expect_same
  // compares streams. Spans and spacing count here, so equal text is not enough.
  for (const auto& [shared, quoted] : cases) expect_same(TokenStream({shared}), quoted, str(quoted));

  // The kept groups of the bindings' reserve call, per argument count.
  namespace args = vorn_macros_core::query::args;
  // The database path is spliced in wherever a template says `#db`, which makes the quoted groups
  // match the path that the real code uses.
  const TokenStream& db = vorn_macros_core::database::db_path<MySql>();
  // For one and two arguments the group is written out, so its form is pinned: a count, then 0
  // plus one size hint per argument. The larger counts are compared with what quote_reserve builds
  // for the same number.
  const std::pair<rust_syntax::token::TokenTree, TokenStream> reserve_cases[] = {
      {args::reserve_group<MySql>(1), quote("(1usize, 0 + ::vorn::encode::Encode::<#db>::size_hint (arg0))", {{"db", db}})},
      {args::reserve_group<MySql>(2),
       quote("(2usize, 0 + ::vorn::encode::Encode::<#db>::size_hint (arg0) + ::vorn::encode::Encode::<#db>::size_hint "
             "(arg1))",
             {{"db", db}})},
      {args::reserve_group<MySql>(5), TokenStream({args::quote_reserve(db, 5)})},
      {args::reserve_group<MySql>(64), TokenStream({args::quote_reserve(db, 64)})},
  };
  for (const auto& [shared, quoted] : reserve_cases) expect_same(TokenStream({shared}), quoted, str(quoted));
}

// The expansion's block built around the bindings is what the template
// makes of them, with arguments or none, checks or none, any output.
TEST(QueryExpansion, BlockAroundTheBindingsIsTheTemplates) {
  using vorn_macros_core::query::args::quote_args;
  const MySqlTypeInfo INT_PARAM{ColumnType::Long, ColumnFlags::empty(), std::nullopt};
  // The cases combine no arguments with an output, a type check with an output that has nested
  // groups, and three bindings, one with a stripped cast, with an empty output.
  const struct {
    std::vector<std::string> args;
    Describe::Parameters params;
    const char* output;
  } cases[] = {
      {{}, count(0), "::vorn::__query_with_result::<X, _>(\"S\", query_args)"},
      {{"a"}, types({INT_PARAM}), "f(query_args).g(|row: R| { h(row) })"},
      {{"a", "b.c()", "x as _"}, count(3), ""},
  };
  for (const auto& c : cases) {
    const QueryMacroInput in = input("S", c.args);
    const Describe d = describe({}, c.params);
    const TokenStream output = lex(c.output);
    auto plain = quote_args<MySql>(in, d);
    // The longer call puts the `use` part and the output around the bindings while it builds them.
    // The shorter one gives the bindings alone, to be spliced into the template below.
    auto around = quote_args<MySql>(in, d, vorn_macros_core::query::use_arguments(), output);
    ASSERT_TRUE(plain && around);
    // The reference result: the full template with the bindings and output substituted. A change
    // to the template must therefore be matched by the code that builds the block directly, or
    // this comparison fails.
    const TokenStream quoted =
        rust_syntax::quote::quote(vorn_macros_core::query::EXPANSION, {{"args", *plain}, {"output", output}});
    expect_same(vorn_macros_core::query::expansion_block(std::move(*around)), quoted, str(quoted));
  }
}

}  // namespace
