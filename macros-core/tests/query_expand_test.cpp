#include <gtest/gtest.h>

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

TokenStream lex(std::string_view text, Span span = Span::call_site()) {
  auto t = rust_syntax::lexer::lex(text, span);
  EXPECT_TRUE(t) << text;
  return t ? *t : TokenStream();
}

// Token-for-token text: every token followed by one space, whatever its
// spacing (a punct's spacing only tells how the text was written).
void flat(const TokenStream& t, std::string& out) {
  for (const auto& tree : t) {
    if (const auto* g = tree.group()) {
      static const char* open[] = {"( ", "{ ", "[ ", ""};
      static const char* close[] = {") ", "} ", "] ", ""};
      out += open[static_cast<int>(g->delimiter)];
      flat(g->contents(), out);
      out += close[static_cast<int>(g->delimiter)];
    } else if (const auto* p = tree.punct()) {
      out += p->ch;
      out += ' ';
    } else {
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

struct Col {
  const char* name;
  MySqlTypeInfo type;
  std::optional<bool> nullable;
};

const MySqlTypeInfo BIGINT{ColumnType::LongLong, ColumnFlags::NOT_NULL | ColumnFlags::BINARY, 20};
const MySqlTypeInfo VARCHAR{ColumnType::VarString, ColumnFlags::empty(), 1020};
const MySqlTypeInfo DECIMAL{ColumnType::NewDecimal, ColumnFlags::BINARY, 10};
const MySqlTypeInfo GEOMETRY{ColumnType::Geometry, ColumnFlags::BINARY, std::nullopt};

Describe describe(std::vector<Col> cols, std::optional<Describe::Parameters> params) {
  std::vector<MySqlColumn> columns;
  std::vector<std::optional<bool>> nullable;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    columns.emplace_back(i, vorn_core::ext::ustr::UStr::make(cols[i].name), cols[i].type);
    nullable.push_back(cols[i].nullable);
  }
  return Describe(std::move(columns), std::move(params), std::move(nullable));
}

Describe::Parameters count(std::size_t n) { return Describe::Parameters(std::in_place_index<1>, n); }
Describe::Parameters types(std::vector<MySqlTypeInfo> t) {
  return Describe::Parameters(std::in_place_index<0>, std::move(t));
}

QueryMacroInput input(std::string sql, std::vector<std::string> args = {}, RecordType record = {}) {
  QueryMacroInput in;
  in.sql = std::move(sql);
  in.source_span = Span{7};
  in.record_type = std::move(record);
  for (std::size_t i = 0; i < args.size(); ++i) in.args.push_back(lex(args[i], Span{static_cast<std::uint32_t>(100 + i)}));
  return in;
}

vorn_macros_core::Result<TokenStream> expand(QueryMacroInput in, Describe d) {
  return expand_with_data<MySql>(std::move(in), Data::from_describe(in.sql, std::move(d)), true);
}

TEST(QueryExpansion, WorkedExample) {
  auto out = expand(input("SELECT id, name FROM users WHERE id = ?", {"user_id"}),
                    describe({{"id", BIGINT, false}, {"name", VARCHAR, true}}, count(1)));
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_EQ(str(*out), rust(R"({ #[allow(clippy::all)] {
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
  } })"));
}

}  // namespace
