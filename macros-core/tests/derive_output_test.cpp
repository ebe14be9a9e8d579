/*
 * Runs the derive generators on small Rust items and compares the printed token output, in full
 * for one item per form and by fragment for details. expand lexes and parses the source and picks
 * the generator, and printed turns its result or error into a string. One larger test crosses many
 * types, generics and item shapes and parses the generated headers back, to show that tokens added
 * by hand equal the printed syntax nodes. The last tests cover items that yield no code and the
 * messages for refused ones. Generated code is compared as tokens and not compiled here, so names
 * in the sources need not exist.
 */
#include <gtest/gtest.h>

#include <string>

#include "macros-core/src/derives/decode.hpp"
#include "macros-core/src/derives/encode.hpp"
#include "macros-core/src/derives/mod.hpp"
#include "macros-core/src/derives/row.hpp"
#include "macros-core/src/derives/type.hpp"
#include "rust-syntax/src/derive.hpp"
#include "rust-syntax/src/generics.hpp"
#include "rust-syntax/src/lexer.hpp"
#include "rust-syntax/src/printer.hpp"
#include "rust-syntax/src/ty.hpp"
#include "rust-syntax/tests/syntax_fixture.hpp"
#include "support/fatal.hpp"

namespace {

using namespace rust_syntax;
namespace derives = vorn_macros_core::derives;

enum class Derive { Type, Encode, Decode, FromRow };

// Takes one item from text to generated tokens. An error from a generator is returned for the
// caller to inspect, while a source that does not lex or parse is recorded as a test failure,
// since these tests are about the generators.
error::Result<token::TokenStream> expand(Derive d, std::string_view src,
                                         token::Span span = token::Span::call_site()) {
  auto tokens = lexer::lex(src, span);
  EXPECT_TRUE(tokens) << src;
  auto input = derive::parse_derive_input(*tokens);
  EXPECT_TRUE(input) << src << ": " << input.error().message;
  switch (d) {
    // Goes through the combined entry point, so `Type` yields the Encode and Decode
    // implementations as well as its own.
    case Derive::Type: return derives::expand_derive_type_encode_decode(*input);
    case Derive::Encode: return derives::encode::expand_derive_encode(*input);
    case Derive::Decode: return derives::decode::expand_derive_decode(*input);
    case Derive::FromRow: return derives::row::expand_derive_from_row(*input);
  }
  return token::TokenStream{};
}

// A generator error becomes "error: " plus its message, so a comparison with expected code fails
// and shows the reason. A Fatal is not caught here and reaches the caller.
std::string printed(Derive d, std::string_view src) {
  auto r = expand(d, src);
  if (!r) return "error: " + r.error().message;
  return printer::to_string(*r);
}

// One exact expansion per generator form (the `Type` derive runs the Encode,
// Decode and Type generators in that order).
TEST(DeriveOutput, EveryForm) {
  // The cases cover a transparent wrapper, an enum stored as an integer, an enum stored as text,
  // and rows read by column name and by position. The integer enum decodes through guards such as
  // `_ if (Status::Active as i32) == value`, because a cast cannot be a Rust pattern. The text
  // enum encodes for any database but gets its Decode and Type for MySql. `kebab-case` turns
  // LightGray into "light-gray", `camelCase` turns user_id into "userId", and an explicit `rename`
  // ("ink", "Mail") is taken as written.
  const struct {
    Derive derive;
    const char* source;
    const char* expected;
  } cases[] = {
      {Derive::Type, "#[vorn(transparent)] struct UserId(i64);",
       "# [ automatically_derived ] impl < 'q , DB : :: vorn :: Database > :: vorn :: encode :: "
       "Encode < 'q , DB > for UserId where i64 : :: vorn :: encode :: Encode < 'q , DB > { fn "
       "encode_by_ref ( & self , buf : & mut < DB as :: vorn :: database :: Database >:: "
       "ArgumentBuffer < 'q >, ) -> :: std :: result :: Result <:: vorn :: encode :: IsNull , :: "
       "vorn :: error :: BoxDynError > { < i64 as :: vorn :: encode :: Encode < 'q , DB >>:: "
       "encode_by_ref ( & self . 0 , buf ) } fn produces ( & self ) -> Option < DB :: TypeInfo > "
       "{ < i64 as :: vorn :: encode :: Encode < 'q , DB >>:: produces ( & self . 0 ) } fn "
       "size_hint ( & self ) -> usize { < i64 as :: vorn :: encode :: Encode < 'q , DB >>:: "
       "size_hint ( & self . 0 ) } } # [ automatically_derived ] impl < 'r , DB : :: vorn :: "
       "Database > :: vorn :: decode :: Decode < 'r , DB > for UserId where i64 : :: vorn :: "
       "decode :: Decode < 'r , DB > { fn decode ( value : < DB as :: vorn :: database :: "
       "Database >:: ValueRef < 'r >, ) -> :: std :: result :: Result < Self , :: std :: boxed "
       ":: Box < dyn :: std :: error :: Error + 'static + :: std :: marker :: Send + :: std :: "
       "marker :: Sync ,>,> { < i64 as :: vorn :: decode :: Decode < 'r , DB >>:: decode ( value "
       ") . map ( Self ) } } # [ automatically_derived ] impl < DB : :: vorn :: Database > :: "
       "vorn :: Type < DB > for UserId where i64 : :: vorn :: Type < DB > { fn type_info () -> "
       "DB :: TypeInfo { < i64 as :: vorn :: Type < DB >>:: type_info () } fn compatible ( ty : "
       "& DB :: TypeInfo ) -> :: std :: primitive :: bool { < i64 as :: vorn :: Type < DB >>:: "
       "compatible ( ty ) } }"},
      {Derive::Type, "#[repr(i32)] enum Status { Active = 1, Gone = 9 }",
       "# [ automatically_derived ] impl < 'q , DB : :: vorn :: Database > :: vorn :: encode :: "
       "Encode < 'q , DB > for Status where i32 : :: vorn :: encode :: Encode < 'q , DB >, { fn "
       "encode_by_ref ( & self , buf : & mut < DB as :: vorn :: database :: Database >:: "
       "ArgumentBuffer < 'q >, ) -> :: std :: result :: Result <:: vorn :: encode :: IsNull , :: "
       "vorn :: error :: BoxDynError > { let value = match self { Status :: Active => ( Status "
       ":: Active as i32 ) , Status :: Gone => ( Status :: Gone as i32 ) , } ; < i32 as :: vorn "
       ":: encode :: Encode < DB >>:: encode_by_ref ( & value , buf ) } fn size_hint ( & self ) "
       "-> usize { < i32 as :: vorn :: encode :: Encode < DB >>:: size_hint ( & Default :: "
       "default () ) } } # [ automatically_derived ] impl < 'r , DB : :: vorn :: Database > :: "
       "vorn :: decode :: Decode < 'r , DB > for Status where i32 : :: vorn :: decode :: Decode "
       "< 'r , DB >, { fn decode ( value : < DB as :: vorn :: database :: Database >:: ValueRef "
       "< 'r >, ) -> :: std :: result :: Result < Self , :: std :: boxed :: Box < dyn :: std :: "
       "error :: Error + 'static + :: std :: marker :: Send + :: std :: marker :: Sync ,>,> { "
       "let value = < i32 as :: vorn :: decode :: Decode < 'r , DB >>:: decode ( value ) ?; "
       "match value { _ if ( Status :: Active as i32 ) == value => :: std :: result :: Result :: "
       "Ok ( Status :: Active ) , _ if ( Status :: Gone as i32 ) == value => :: std :: result :: "
       "Result :: Ok ( Status :: Gone ) , _ => :: std :: result :: Result :: Err ( :: std :: "
       "boxed :: Box :: new ( :: vorn :: Error :: Decode ( :: std :: format ! ( \"invalid value "
       "{:?} for enum {}\" , value , \"Status\" ) . into () , ) ) ) } } } # [ automatically_derived "
       "] impl < DB : :: vorn :: Database > :: vorn :: Type < DB > for Status where i32 : :: "
       "vorn :: Type < DB >, { fn type_info () -> DB :: TypeInfo { < i32 as :: vorn :: Type < DB "
       ">>:: type_info () } fn compatible ( ty : & DB :: TypeInfo ) -> bool { < i32 as :: vorn "
       ":: Type < DB >>:: compatible ( ty ) } }"},
      {Derive::Type, "#[vorn(rename_all = \"kebab-case\")] enum Shade { LightGray, #[vorn(rename = \"ink\")] Black }",
       "# [ automatically_derived ] impl < 'q , DB : :: vorn :: Database > :: vorn :: encode :: "
       "Encode < 'q , DB > for Shade where & 'q :: std :: primitive :: str : :: vorn :: encode "
       ":: Encode < 'q , DB >, { fn encode_by_ref ( & self , buf : & mut < DB as :: vorn :: "
       "database :: Database >:: ArgumentBuffer < 'q >, ) -> :: std :: result :: Result <:: vorn "
       ":: encode :: IsNull , :: vorn :: error :: BoxDynError > { let val = match self { Shade "
       ":: LightGray => \"light-gray\" , Shade :: Black => \"ink\" , } ; <&:: std :: primitive :: "
       "str as :: vorn :: encode :: Encode < 'q , DB >>:: encode ( val , buf ) } fn size_hint ( "
       "& self ) -> :: std :: primitive :: usize { let val = match self { Shade :: LightGray => "
       "\"light-gray\" , Shade :: Black => \"ink\" , } ; <&:: std :: primitive :: str as :: vorn :: "
       "encode :: Encode < 'q , DB >>:: size_hint ( & val ) } } # [ automatically_derived ] impl "
       "< 'r > :: vorn :: decode :: Decode < 'r , :: vorn :: mysql :: MySql > for Shade { fn "
       "decode ( value : :: vorn :: mysql :: MySqlValueRef < 'r >, ) -> :: std :: result :: "
       "Result < Self , :: std :: boxed :: Box < dyn :: std :: error :: Error + 'static + :: std "
       ":: marker :: Send + :: std :: marker :: Sync ,>,> { let value = <& 'r :: std :: "
       "primitive :: str as :: vorn :: decode :: Decode < 'r , :: vorn :: mysql :: MySql ,>>:: "
       "decode ( value ) ?; match value { \"light-gray\" => :: std :: result :: Result :: Ok ( "
       "Shade :: LightGray ) , \"ink\" => :: std :: result :: Result :: Ok ( Shade :: Black ) , _ "
       "=> Err ( format ! ( \"invalid value {:?} for enum {}\" , value , \"Shade\" ) . into () ) } } "
       "} # [ automatically_derived ] impl :: vorn :: Type <:: vorn :: MySql > for Shade { fn "
       "type_info () -> :: vorn :: mysql :: MySqlTypeInfo { :: vorn :: mysql :: MySqlTypeInfo :: "
       "__enum () } }"},
      {Derive::FromRow, "#[vorn(rename_all = \"camelCase\")] struct U { user_id: i64, #[vorn(rename = \"Mail\")] email: String }",
       "# [ automatically_derived ] impl < 'a , R : :: vorn :: Row > :: vorn :: FromRow < 'a , R "
       "> for U where & 'a :: std :: primitive :: str : :: vorn :: ColumnIndex < R > , i64 : :: "
       "vorn :: decode :: Decode < 'a , R :: Database > , i64 : :: vorn :: types :: Type < R :: "
       "Database > , String : :: vorn :: decode :: Decode < 'a , R :: Database > , String : :: "
       "vorn :: types :: Type < R :: Database > { fn from_row ( __row : & 'a R ) -> :: vorn :: "
       "Result < Self > { let user_id : i64 = __row . try_get ( \"userId\" ) ?; let email : String "
       "= __row . try_get ( \"Mail\" ) ?; :: std :: result :: Result :: Ok ( U { user_id , email } "
       ") } }"},
      {Derive::FromRow, "struct Pair(i32, String);",
       "# [ automatically_derived ] impl < 'a , R : :: vorn :: Row > :: vorn :: FromRow < 'a , R "
       "> for Pair where :: std :: primitive :: usize : :: vorn :: ColumnIndex < R > , i32 : :: "
       "vorn :: decode :: Decode < 'a , R :: Database > , i32 : :: vorn :: types :: Type < R :: "
       "Database > , String : :: vorn :: decode :: Decode < 'a , R :: Database > , String : :: "
       "vorn :: types :: Type < R :: Database > { fn from_row ( row : & 'a R ) -> :: vorn :: "
       "Result < Self > { :: std :: result :: Result :: Ok ( Pair ( row . try_get ( 0usize ) ? , "
       "row . try_get ( 1usize ) ? ) ) } }"},
  };
  // The whole output is compared, so a change in token order or in the printer's spacing fails
  // here even if the Rust meaning stays the same.
  for (const auto& c : cases) EXPECT_EQ(printed(c.derive, c.source), c.expected) << c.source;
}

// The parameter lists of a generic item, as the Part's example prints them.
TEST(DeriveOutput, GenericsOfTransparentAndRowForms) {
  // The default in `T: Clone = u8` has to go, since Rust does not allow defaults on the parameters
  // of an impl. The bound stays in the parameter list, and the type itself is named with bare
  // arguments, `Wrapper<'a, T>`.
  const std::string wrapper = printed(
      Derive::Type, "#[vorn(transparent)] struct Wrapper<'a, T: Clone = u8>(&'a T) where T: Send;");
  // Lifetimes must come before type parameters in Rust, so `DB` is placed after `'a` and before
  // `T`. The item's own predicate `T: Send` comes first and the added one for the field type
  // follows.
  EXPECT_NE(wrapper.find("impl < 'a , DB : :: vorn :: Database , T : Clone > :: vorn :: Type < DB > for "
                         "Wrapper < 'a , T > where T : Send , & 'a T : :: vorn :: Type < DB > {"),
            std::string::npos)
      << wrapper;
  // The added lifetime goes in front of the item's own, giving `'q, 'a, DB, T`. Decode below does
  // the same with `'r`.
  EXPECT_NE(wrapper.find("impl < 'q , 'a , DB : :: vorn :: Database , T : Clone > :: vorn :: encode :: "
                         "Encode < 'q , DB > for Wrapper < 'a , T > where T : Send , & 'a T : :: vorn "
                         ":: encode :: Encode < 'q , DB > {"),
            std::string::npos)
      << wrapper;
  EXPECT_NE(wrapper.find("impl < 'r , 'a , DB : :: vorn :: Database , T : Clone > :: vorn :: decode :: "
                         "Decode < 'r , DB > for Wrapper < 'a , T > where T : Send , & 'a T : :: vorn "
                         ":: decode :: Decode < 'r , DB > {"),
            std::string::npos)
      << wrapper;

  // A struct with its own lifetime lends it to the FromRow implementation, so `&'r str` can borrow
  // from the row. No extra `'a` is added, unlike for the structs without lifetimes above, whose
  // implementations introduce `'a` themselves.
  const std::string page = printed(Derive::FromRow, "struct Page<'r> { title: &'r str }");
  EXPECT_NE(page.find("impl < 'r , R : :: vorn :: Row > :: vorn :: FromRow < 'r , R > for Page < 'r > "
                      "where & 'r :: std :: primitive :: str : :: vorn :: ColumnIndex < R > , & 'r "
                      "str : :: vorn :: decode :: Decode < 'r , R :: Database > , & 'r str : :: vorn "
                      ":: types :: Type < R :: Database > {"),
            std::string::npos)
      << page;
}

// The container default names the type with its own arguments, so that the
// predicate is well-formed for generic structs; unchanged for plain ones.
TEST(DeriveOutput, ContainerDefaultPredicate) {
  // A const parameter is declared as `const N: usize` but passed as plain `N`, so the predicate
  // for the third struct reads `L<'r, N>`.
  const struct {
    const char* source;
    const char* predicate;
  } cases[] = {
      {"#[vorn(default)] struct Opts { a: i32 }", ", Opts : :: std :: default :: Default ,"},
      {"#[vorn(default)] struct Page<T> { items: T }", ", Page < T > : :: std :: default :: Default ,"},
      {"#[vorn(default)] struct L<'r, const N: usize> { s: &'r str }",
       ", L < 'r , N > : :: std :: default :: Default ,"},
  };
  for (const auto& c : cases) {
    const std::string out = printed(Derive::FromRow, c.source);
    EXPECT_NE(out.find(c.predicate), std::string::npos) << out;
  }
  const std::string opts = printed(
      Derive::FromRow, "#[vorn(default)] struct Opts { a: i32, #[vorn(default)] b: i32, #[vorn(skip)] c: Vec<u8> }");
  // Three fallbacks side by side. The container default is built once before the reads, and `a`
  // takes its value from that instance when the column is missing. The field's own `default` wins
  // for `b`, which uses the default of its type instead. In both, just ColumnNotFound is replaced
  // and other errors are passed on. The skipped `c` is not read from the row at all.
  EXPECT_NE(opts.find("let __default = Opts :: default () ; let a : i32 = __row . try_get ( \"a\" ) . "
                      "or_else ( | e | match e { :: vorn :: Error :: ColumnNotFound ( _ ) => { :: std "
                      ":: result :: Result :: Ok ( __default . a ) } , e => :: std :: result :: "
                      "Result :: Err ( e ) } ) ?; let b : i32 = __row . try_get ( \"b\" ) . or_else "
                      "( | e | match e { :: vorn :: Error :: ColumnNotFound ( _ ) => { :: std :: "
                      "result :: Result :: Ok ( Default :: default () ) } , e => :: std :: result :: "
                      "Result :: Err ( e ) } ) ?; let c : Vec < u8 > = Default :: default () ;"),
            std::string::npos)
      << opts;
}

TEST(DeriveOutput, FieldReads) {
  // A raw identifier keeps `r#` in the binding but loses it in the column name, so `r#type` reads
  // "type". With `try_from` the value is read as the named type and then converted, and a failed
  // conversion becomes a ColumnDecode error with the column's name. For `json(nullable)` the
  // column is read as an optional Json and flattened, so a null column and a JSON null both end as
  // None. `flatten` reads no column of its own: it hands the whole row to the field type's
  // from_row.
  const struct {
    const char* field;
    const char* read;
  } cases[] = {
      {"r#type: String", "let r#type : String = __row . try_get ( \"type\" ) ?;"},
      {"#[vorn(try_from = \"i64\")] count: u32",
       "let count : u32 = __row . try_get ( \"count\" ) . and_then ( | v | { < u32 as :: std :: "
       "convert :: TryFrom ::< i64 >>:: try_from ( v ) . map_err ( | e | { # [ allow ( "
       "unreachable_code ) ] :: vorn :: Error :: ColumnDecode { index : \"count\" . to_string () , "
       "source : vorn :: __spec_error ! ( e ) , } } ) } ) ?;"},
      {"#[vorn(json(nullable))] meta: Option<Meta>",
       "let meta : Option < Meta > = __row . try_get ::<:: core :: option :: Option <:: vorn :: "
       "types :: Json < _ >>, _ > ( \"meta\" ) . map ( | x | x . and_then ( | y | y . 0 ) ) ?;"},
      {"#[vorn(json)] tags: Vec<String>",
       "let tags : Vec < String > = __row . try_get ::<:: vorn :: types :: Json < _ >, _ > ( "
       "\"tags\" ) . map ( | x | x . 0 ) ?;"},
      {"#[vorn(flatten)] address: Address",
       "let address : Address = < Address as :: vorn :: FromRow < 'a , R >>:: from_row ( __row ) ?;"},
      {"#[vorn(flatten, try_from = \"A\")] b: B",
       "let b : B = < A as :: vorn :: FromRow < 'a , R >>:: from_row ( __row ) . and_then ( | v | { "
       "< B as :: std :: convert :: TryFrom ::< A >>:: try_from ( v ) . map_err ("},
      {"#[vorn(json, try_from = \"J\")] k: K",
       "let k : K = __row . try_get ::<:: vorn :: types :: Json < _ >, _ > ( \"k\" ) . and_then ( | v "
       "| { < K as :: std :: convert :: TryFrom ::< J >>:: try_from ( v . 0 ) . map_err ("},
      // Unknown keys are ignored; rename wins over rename_all.
      {"#[vorn(foo, rename = \"X\")] some_field: u8", "try_get ( \"X\" )"},
  };
  for (const auto& c : cases) {
    // The field becomes the sole member of a struct, so the output holds one read next to the
    // fixed parts.
    const std::string out = printed(Derive::FromRow, std::string("struct S { ") + c.field + " }");
    // A search for a fragment, because the header and where clause around the read are covered by
    // other tests.
    EXPECT_NE(out.find(c.read), std::string::npos) << c.field << "\n" << out;
  }
  // `try_from` together with `json(nullable)` is raised as a Fatal exception and not returned as
  // an error, so printed cannot turn it into text.
  EXPECT_THROW(printed(Derive::FromRow,
                       "struct S { #[vorn(try_from = \"i64\", json(nullable))] x: Option<u32> }"),
               vorn_support::Fatal);
  // A tuple struct reads no attribute at all.
  EXPECT_EQ(printed(Derive::FromRow, "#[vorn(foo)] struct Unit();"),
            "# [ automatically_derived ] impl < 'a , R : :: vorn :: Row > :: vorn :: FromRow < 'a , R "
            "> for Unit where :: std :: primitive :: usize : :: vorn :: ColumnIndex < R > { fn "
            "from_row ( row : & 'a R ) -> :: vorn :: Result < Self > { :: std :: result :: Result :: "
            "Ok ( Unit () ) } }");
}

using syntax_fixture::exact;

// The generators add their parameters and predicates as tokens, unparsed:
// those tokens must be what the parameter or predicate they spell prints
// back, spans and spacing included (else the output would change with the
// way they are built). Each implementation's `<...>` and `where ...` are
// read back from the output and printed again.
TEST(DeriveOutput, AddedParametersAndPredicatesPrintAsTheirNodes) {
  // These types stress the places where printing is delicate: closing angle brackets that meet, a
  // leading `<` or `&`, lifetimes, a turbofish, and a brace group among generic arguments. With 6
  // forms and 4 generics the 16 types give 384 items. Names such as `'a` or `T` may be undeclared
  // in an item, because the test works on syntax alone.
  const char* const types[] = {
      "i64", "Vec<Vec<u8>>", "&'a str", "Option<T>", "[u8; 4]", "(A, B)", "dyn A + Send",
      "Box<dyn Fn(&'x u8) -> u8 + 'a>", "<T as Tr>::X", "fn() -> u8", "!", "*const u8",
      "'a + Send", "std::vec::Vec::<u8>", "for<'x> fn(&'x u8)", "Foo<'a, N, {N + 1}>",
  };
  // The first string fills `$G` and the second `$W`. They differ in what the added tokens have to
  // join: no list at all, a where clause with a trailing comma, one without it, and `<>` and
  // `where` written out but empty.
  const char* const generics[][2] = {
      {"", ""},
      {"<'a, T: Clone = u8>", "where T: Send,"},
      {"<'b: 'c, const N: usize = 3, T>", "where for<'x> &'x T: Into<u8>"},
      {"<>", "where"},
  };
  const char* const forms[][2] = {
      // {derive, item with $G (generics), $W (where clause) and $T (a type)}
      {"Type", "#[vorn(transparent)] struct S $G ($T) $W;"},
      {"Encode", "#[vorn(transparent)] struct S $G ($T) $W;"},
      {"Decode", "#[vorn(transparent)] struct S $G ($T) $W;"},
      {"FromRow", "struct S $G ($T, i32) $W;"},
      {"FromRow", "#[vorn(default)] struct S $G $W { a: $T, #[vorn(flatten)] b: $T, #[vorn(skip)] c: $T }"},
      {"FromRow",
       "struct S $G $W { #[vorn(json)] a: $T, #[vorn(json(nullable))] b: $T, #[vorn(try_from = \"$T\")] c: u8, "
       "#[vorn(json, try_from = \"$T\")] d: u8, #[vorn(flatten, try_from = \"$T\")] e: u8 }"},
  };
  // Replaces until the key is gone, searching from the start each time. A value must therefore not
  // contain its own key, or the loop would not end. For example `struct S $G ($T, i32) $W;` with
  // the second generics and `i64` becomes `struct S <'a, T: Clone = u8> (i64, i32) where T:
  // Send,;`.
  auto fill = [](std::string text, std::string_view key, std::string_view value) {
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
  };
  for (const auto& form : forms) {
    for (const auto& g : generics) {
      for (const char* ty : types) {
        // `$T` also stands inside the `try_from` strings of the last form, so there the type is
        // tested both as field tokens and as text parsed out of a literal.
        const std::string src = fill(fill(fill(form[1], "$G", g[0]), "$W", g[1]), "$T", ty);
        auto input = derive::parse_derive_input(syntax_fixture::numbered(src));
        ASSERT_TRUE(input) << src << ": " << input.error().message;
        // A string_view makes the comparisons below look at the characters; comparing the `const
        // char*` itself would compare addresses.
        const std::string_view d = form[0];
        auto out = d == "Type"     ? derives::expand_derive_type_encode_decode(*input)
                   : d == "Encode" ? derives::encode::expand_derive_encode(*input)
                   : d == "Decode" ? derives::decode::expand_derive_decode(*input)
                                   : derives::row::expand_derive_from_row(*input);
        // Stops the whole test at the first refused item, since the steps below read the generated
        // tokens.
        ASSERT_TRUE(out) << src << ": " << out.error().message;
        // `#[automatically_derived] impl HEADER { ... }`, one or more.
        const auto& trees = out->trees();
        int impls = 0;
        // Walks the top-level trees alone. An `impl` inside a body is part of one brace group and
        // is not seen, so the count covers whole implementations.
        for (std::size_t i = 0; i < trees.size(); ++i) {
          const token::Ident* impl = trees[i].ident();
          if (!impl || impl->name != "impl") continue;
          ++impls;
          std::vector<token::TokenTree> header;
          // Up to the body: the braces before the next implementation's `#`.
          auto body = [&](std::size_t k) {
            const token::Group* b = trees[k].group();
            return b && b->delimiter == token::Delimiter::Brace &&
                   (k + 1 == trees.size() || (trees[k + 1].punct() && trees[k + 1].punct()->ch == '#'));
          };
          // The first ++i steps over `impl`. The loop stops on the body itself, and the outer
          // loop's own step then moves past it to the next attribute.
          for (++i; i < trees.size() && !body(i); ++i) header.push_back(trees[i]);
          parse::ParseStream in(token::TokenStream(std::move(header)));
          // Copying the stream marks a position: tokens_since later returns the tokens consumed
          // between the copy and the current place. The where clause below is cut out in the same
          // way.
          const parse::ParseStream generics_begin = in;
          auto params = generics::parse_generics(in);
          ASSERT_TRUE(params) << src << ": " << params.error().message;
          // Compares the parameters as the node prints them with the tokens that the generator
          // wrote. exact also takes in spans and spacing, which plain printed text would hide.
          EXPECT_EQ(exact(generics::impl_generics(*params)), exact(in.tokens_since(generics_begin))) << src;
          // The trait is read as a type, which works because a trait path such as
          // `::vorn::Type<DB>` has the syntax of a path type. The second call below reads the
          // implementing type after `for`.
          ASSERT_TRUE(ty::parse_type(in)) << src;
          ASSERT_TRUE(in.next_ident()) << src;  // `for`
          ASSERT_TRUE(ty::parse_type(in)) << src;
          const parse::ParseStream where_begin = in;
          auto where = generics::parse_where_clause(in);
          // Parsing can succeed without finding a clause, so both levels are checked. A clause is
          // expected in each case, even for items written without one, because the generators add
          // predicates of their own here.
          ASSERT_TRUE(where && *where) << src;
          // Nothing may be left before the body; a leftover token would mean that the predicates
          // were not read as one complete where clause.
          EXPECT_TRUE(in.is_empty()) << src;
          EXPECT_EQ(exact(to_tokens::to_token_stream(**where)), exact(in.tokens_since(where_begin))) << src;
        }
        // `Type` produces Encode, Decode and Type implementations, the other derives one. The
        // count also keeps the test from passing when the scan finds no implementation and so
        // compares nothing.
        EXPECT_EQ(impls, d == "Type" ? 3 : 1) << src;
      }
    }
  }
}

TEST(DeriveOutput, NamedStructsGetNoImplementation) {
  // A struct with named fields is accepted without an error but yields an empty token stream from
  // these three derives, even with a valid attribute on a field. Its attributes are still checked,
  // as the refused `rename` in the error table shows.
  for (Derive d : {Derive::Type, Derive::Encode, Derive::Decode})
    EXPECT_EQ(printed(d, "struct S { #[vorn(default)] a: i32 }"), "");
  // Without `transparent`, a tuple struct with one field must not get the Type implementation that
  // is generic over the database, which the transparent form has.
  EXPECT_EQ(printed(Derive::Type, "struct UserId(i64);").find("Type < DB > for UserId"), std::string::npos);
}

// Messages of the shapes, the validators and the readers, by derive.
TEST(DeriveOutput, Errors) {
  // The same source can fail differently by derive, which pins the order of the checks. A union
  // with `#[vorn(foo)]` reports the attribute under Type but the union under FromRow, which looks
  // at the shape first. Field counts differ too: `struct Pair(i32, i32)` is refused by Type, while
  // FromRow accepts a tuple struct of two fields, as the full expansions show. The `unexpected
  // #[...]` rows are attributes that parse correctly but do not fit the shape, such as
  // `rename_all` on an enum with an integer `repr`.
  const struct {
    Derive derive;
    const char* source;
    const char* message;
  } cases[] = {
      {Derive::Type, "struct Pair(i32, i32);", "structs with zero or more than one unnamed field are not supported"},
      {Derive::Encode, "struct Empty();", "structs with zero or more than one unnamed field are not supported"},
      {Derive::Decode, "struct Marker;", "unit structs are not supported"},
      {Derive::FromRow, "struct Marker;", "unit structs are not supported"},
      {Derive::FromRow, "enum E { A }", "enums are not supported"},
      {Derive::FromRow, "union U { a: u8 }", "unions are not supported"},
      {Derive::Type, "union U { a: u8 }", "unions are not supported"},
      // Attributes are read before the shape is looked at (FromRow: after).
      {Derive::Type, "#[vorn(foo)] union U { a: u8 }", "unexpected attribute"},
      {Derive::FromRow, "#[vorn(foo)] union U { a: u8 }", "unions are not supported"},
      {Derive::FromRow, "#[vorn(foo)] struct S { a: u8 }", "unexpected attribute"},
      {Derive::Type, "#[vorn(transparent)] enum E { A }", "unexpected #[vorn(transparent)]"},
      {Derive::Decode, "#[vorn(transparent)] enum E { A }", "unexpected #[vorn(transparent)]"},
      {Derive::Type, "#[repr(u8)] #[vorn(rename_all = \"snake_case\")] enum E { A }", "unexpected #[vorn(rename_all = ..)]"},
      {Derive::Type, "#[repr(u8)] enum E { #[vorn(rename = \"a\")] A }", "unexpected #[vorn(rename = ..)]"},
      {Derive::Type, "enum E { #[vorn(rename = 3)] A }", "expected string literal"},
      {Derive::Decode, "enum E { #[vorn(rename = 3)] A }", "expected string literal"},
      {Derive::Type, "#[vorn(transparent)] struct S { a: u8 }", "unexpected #[vorn(transparent)]"},
      {Derive::Type, "#[vorn(rename_all = \"snake_case\")] struct S { a: u8 }", "unexpected #[vorn(rename_all = ..)]"},
      {Derive::Type, "#[repr(C)] struct S { a: u8 }", "unexpected #[repr(..)]"},
      {Derive::Type, "struct S { #[vorn(rename = \"x\")] a: u8 }", "unexpected #[vorn(rename = ..)]"},
      {Derive::Type, "#[vorn(rename_all = \"snake_case\")] struct S(u8);", "unexpected #[vorn(rename_all = ..)]"},
      {Derive::Type, "struct S(#[vorn(rename = \"x\")] u8);", "unexpected #[vorn(rename = ..)]"},
  };
  for (const auto& c : cases) {
    // Calls expand and not printed, so that an error result is told apart from output text and the
    // message is compared without a prefix.
    auto r = expand(c.derive, c.source);
    ASSERT_FALSE(r) << c.source;
    EXPECT_EQ(r.error().message, c.message) << c.source;
  }
}

}  // namespace
