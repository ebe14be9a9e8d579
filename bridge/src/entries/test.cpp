#include "bridge/src/entries/test.hpp"

#include "bridge/src/entries/table.hpp"
#include "macros-core/src/test_attr.hpp"
#include "rust-syntax/src/item.hpp"
#include "rust-syntax/src/parse.hpp"

namespace vorn_macros {

rust_syntax::token::TokenStream test(std::span<const rust_syntax::token::TokenStream> streams) {
  require_streams(streams, 2, "test");
  // The item first: when it is no function, the arguments are not looked at.
  auto item = rust_syntax::parse::parse_all(streams[1], rust_syntax::item::parse_item_fn);
  if (!item) return item.error().to_compile_error();
  auto out = vorn_macros_core::test_attr::expand(streams[0], *item);
  if (!out) {
    rust_syntax::token::TokenStream error = out.error().to_compile_error();
    // The output stands where an item stood, and a message-only error's
    // `::std::compile_error!(..)` is an item only with a `;` after it.
    if (!out.error().is_syntax()) {
      error.push(rust_syntax::token::Punct{';', rust_syntax::token::Spacing::Alone,
                                           rust_syntax::token::Span::call_site()});
    }
    return error;
  }
  return std::move(*out);
}

}  // namespace vorn_macros
