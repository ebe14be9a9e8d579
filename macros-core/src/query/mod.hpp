#pragma once
// The query macro: from the parsed input to the generated code.
//
//   expand_input      metadata of the package, data source (live or a cache
//                     file), driver from the driver table
//   expand_with<DB>   the driver's expansion: the statement's description
//                     (from the cache file, or described live)
//   expand_with_data  parameter count, argument binding (args), output
//                     shape and row mapping (output), and after a live
//                     describe the cache-file write
//
// Query expansions of one compiler process run one at a time: expand_input
// holds the METADATA lock from start to end.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "core/src/error.hpp"
#include "core/src/type_info.hpp"
#include "core/src/url.hpp"
#include "macros-core/src/database/mod.hpp"
#include "macros-core/src/error.hpp"
#include "macros-core/src/query/args.hpp"
#include "macros-core/src/query/data.hpp"
#include "macros-core/src/query/groups.hpp"
#include "macros-core/src/query/input.hpp"
#include "macros-core/src/query/metadata.hpp"
#include "macros-core/src/query/output.hpp"
#include "rust-syntax/src/quote.hpp"
#include "rust-syntax/src/to_tokens.hpp"
#include "rust-syntax/src/token.hpp"
#include "support/try.hpp"

namespace vorn_macros_core::query {

using metadata::env;
using metadata::init_metadata;
using metadata::load_dot_env;
using metadata::Metadata;
using metadata::METADATA;
using rust_syntax::token::TokenStream;

struct DriverBinding;

// Where the statement's description comes from.
struct QueryDataSource {
  struct Live {
    std::string database_url;
    vorn_core::url::Url url;
  };
  struct Cached {
    // The record parsed from the cache file.
    std::shared_ptr<const data::DynQueryData> data;
  };
  std::variant<Live, Cached> v;

  // The URL parser's message when the text is no URL.
  static Result<QueryDataSource> live(std::string database_url);
  // Live: the URL's scheme (compared in lower case) is one of the driver's;
  // cached: the file names the driver's database.
  bool matches_driver(const DriverBinding& driver) const;
};

// One entry of the driver table.
struct DriverBinding {
  std::string_view db_name;
  std::span<const std::string_view> url_schemes;
  Result<TokenStream> (*expand)(input::QueryMacroInput input, QueryDataSource source);
  // Types a cache file's description as the file is read
  // (QueryData<DB>::read_describe); none: typed later, from its text.
  data::DescribeReader read_describe = nullptr;
};

// The whole expansion for the drivers in `drivers` (tried in order). Fatal:
// "`CARGO_MANIFEST_DIR` must be set", and what metadata and cache reading
// raise.
Result<TokenStream> expand_input(input::QueryMacroInput input, std::span<const DriverBinding> drivers);

// VORN_OFFLINE_DIR of the process environment, checked to be a directory;
// none when unset. After a live describe the cache file is written there.
Result<std::optional<std::filesystem::path>> offline_dir_for_writing();

// The whole expansion: the argument bindings, then the output expression.
inline constexpr rust_syntax::quote::Template EXPANSION = R"(
    {
        #[allow(clippy::all)]
        {
            use ::vorn::Arguments as _;
            #args
            #output
        }
    }
)";

// quote(EXPANSION) of `args` and `output`, built around the stream that
// holds the `use` line, the bindings and the output already (the bindings'
// own: quote_bound_args writes use_arguments() before them and the output
// after them), so that none of them is copied into the template or moved
// there; a test holds it to the template.
TokenStream expansion_block(TokenStream use_args_and_output);

// `use ::vorn::Arguments as _;` as EXPANSION writes it.
const TokenStream& use_arguments();

// The generated record of an anonymous-record query.
inline constexpr rust_syntax::quote::Template RECORD = R"(
    #[derive(Debug)]
    #[allow(non_snake_case)]
    struct Record { #(#fields: #types,)* }
)";

// expand_with_data of the description alone; after a live describe `save`
// is the data to write to the cache file (none offline).
template <class DB>
Result<TokenStream> expand_with_describe(const input::QueryMacroInput& input,
                                         const typename data::QueryData<DB>::Describe& describe,
                                         const data::QueryData<DB>* save) {
  using rust_syntax::quote::quote;

  if (auto parameters = describe.parameters()) {
    const std::size_t expected =
        parameters->index() == 0 ? std::get<0>(*parameters).size() : std::get<1>(*parameters);
    if (expected != input.args.size()) {
      return std::unexpected(
          Error::message(fmt::format("expected {} parameters, got {}", expected, input.args.size())));
    }
  }

  // The bindings are checked first (their errors come before the output's),
  // and quoted with the output once it is built.
  const args::Bindings bindings = TRY(args::bind_args<DB>(input, describe));
  const rust_syntax::token::Ident query_args{"query_args", false, rust_syntax::token::Span::call_site()};

  TokenStream output;
  const auto columns = describe.columns();
  const bool all_void = std::ranges::all_of(
      columns, [](const auto& c) { return vorn_core::type_info::is_void(c.type_info()); });
  if (all_void) {
    output = quote("::vorn::__query_with_result::<#db, _>(#sql, #query_args)",
                   {{"db", database::db_path<DB>()}, {"sql", output::quote_sql(input)}, {"query_args", query_args}});
  } else if (const auto* explicit_type = std::get_if<input::RecordType::ExplicitType>(&input.record_type.v)) {
    auto rust_columns = TRY(output::columns_to_rust<DB>(describe));
    output = output::quote_query_as<DB>(input, rust_syntax::to_tokens::to_token_stream(explicit_type->type),
                                        query_args, rust_columns);
  } else if (std::holds_alternative<input::RecordType::Scalar>(input.record_type.v)) {
    output = TRY(output::quote_query_scalar<DB>(input, query_args, describe));
  } else {
    auto rust_columns = TRY(output::columns_to_rust<DB>(describe));
    if (std::ranges::any_of(rust_columns, [](const auto& c) { return c.column_type.is_wildcard(); })) {
      return std::unexpected(Error::message(
          "wildcard overrides are only allowed with an explicit record type, e.g. `query_as!()` and its variants"));
    }
    std::vector<Ref<rust_syntax::token::Ident>> fields;
    std::vector<Ref<output::ColumnType>> types;
    fields.reserve(rust_columns.size());
    types.reserve(rust_columns.size());
    for (const auto& c : rust_columns) {
      fields.push_back({&c.field_ident});
      types.push_back({&c.column_type});
    }
    const TokenStream record_name = quote("Record");
    output = quote(RECORD, {{"fields", fields}, {"types", types}});
    output.extend(output::quote_query_as<DB>(input, record_name, query_args, rust_columns));
  }

  TokenStream result = expansion_block(args::quote_bound_args<DB>(bindings, use_arguments(), output));

  if (save != nullptr) {
    if (auto dir = TRY(offline_dir_for_writing())) TRY_VOID(save->save_in(*dir));
  }
  return result;
}

template <class DB>
Result<TokenStream> expand_with_data(input::QueryMacroInput input, data::QueryData<DB> data, bool offline) {
  return expand_with_describe<DB>(input, data.describe, offline ? nullptr : &data);
}

template <class DB>
Result<TokenStream> expand_with(input::QueryMacroInput input, QueryDataSource source) {
  if (const auto* cached = std::get_if<QueryDataSource::Cached>(&source.v)) {
    // What from_dyn_data checks and types, without copying the cached
    // record or its description into a QueryData.
    using Data = data::QueryData<DB>;
    TRY_VOID(Data::check_dyn_data(*cached->data));
    std::optional<typename Data::Describe> read;
    const typename Data::Describe* describe = TRY(Data::dyn_describe(*cached->data, read));
    return expand_with_describe<DB>(input, *describe, nullptr);
  }
  const auto& live = std::get<QueryDataSource::Live>(source.v);
  auto describe = database::DatabaseExt<DB>::describe_blocking(input.sql, live.database_url);
  if (!describe) return std::unexpected(Error::message(describe.error().display()));
  auto data = data::QueryData<DB>::from_describe(input.sql, std::move(*describe));
  return expand_with_data<DB>(std::move(input), std::move(data), false);
}

}  // namespace vorn_macros_core::query
