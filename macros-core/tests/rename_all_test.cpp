#include <gtest/gtest.h>

#include <string>

#include "macros-core/src/derives/mod.hpp"

namespace {

using vorn_macros_core::derives::rename_all;
using vorn_macros_core::derives::attributes::RenameAll;

struct Case {
  const char* input;
  const char* lower;
  const char* upper;
  const char* snake;
  const char* screaming;
  const char* kebab;
  const char* camel;
  const char* pascal;
};

// clang-format off
const Case kCases[] = {
    {"XMLParser", "xmlparser", "XMLPARSER", "xml_parser", "XML_PARSER", "xml-parser", "xmlParser", "XmlParser"},
    {"fooBar2Baz", "foobar2baz", "FOOBAR2BAZ", "foo_bar2_baz", "FOO_BAR2_BAZ", "foo-bar2-baz", "fooBar2Baz", "FooBar2Baz"},
    {"VerySad", "verysad", "VERYSAD", "very_sad", "VERY_SAD", "very-sad", "verySad", "VerySad"},
    {"user_id", "user_id", "USER_ID", "user_id", "USER_ID", "user-id", "userId", "UserId"},
    {"HTTP2Server", "http2server", "HTTP2SERVER", "http2_server", "HTTP2_SERVER", "http2-server", "http2Server", "Http2Server"},
    {"a", "a", "A", "a", "A", "a", "a", "A"},
    {"ABC", "abc", "ABC", "abc", "ABC", "abc", "abc", "Abc"},
    // Separators only: no word at all in the word-based conventions.
    {"__", "__", "__", "", "", "", "", ""},
    {"_leading__and_trailing_", "_leading__and_trailing_", "_LEADING__AND_TRAILING_", "leading_and_trailing", "LEADING_AND_TRAILING", "leading-and-trailing", "leadingAndTrailing", "LeadingAndTrailing"},
    // A capital sigma ending a word lower-cases to the final sigma, also in a
    // one-letter word; inside a word it is the ordinary small sigma.
    {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2", "\u03BF\u03B4\u03BF\u03C2", "\u039F\u03B4\u03BF\u03C2"},
    {"\u03A3\u03B1", "\u03C3\u03B1", "\u03A3\u0391", "\u03C3\u03B1", "\u03A3\u0391", "\u03C3\u03B1", "\u03C3\u03B1", "\u03A3\u03B1"},
    {"x_\u03A3", "x_\u03C3", "X_\u03A3", "x_\u03C2", "X_\u03A3", "x-\u03C2", "x\u03A3", "X\u03A3"},
    // Full case mapping: sharp s upper-cases to two letters.
    {"stra\u00DFe", "stra\u00DFe", "STRASSE", "stra\u00DFe", "STRASSE", "stra\u00DFe", "stra\u00DFe", "Stra\u00DFe"},
    {"\u00DFig", "\u00DFig", "SSIG", "\u00DFig", "SSIG", "\u00DFig", "\u00DFig", "SSig"},
    // Other cased scripts split like Latin.
    {"\u0413\u0440\u0430\u0434\u041C\u043E\u0441\u043A\u0432\u0430", "\u0433\u0440\u0430\u0434\u043C\u043E\u0441\u043A\u0432\u0430", "\u0413\u0420\u0410\u0414\u041C\u041E\u0421\u041A\u0412\u0410", "\u0433\u0440\u0430\u0434_\u043C\u043E\u0441\u043A\u0432\u0430", "\u0413\u0420\u0410\u0414_\u041C\u041E\u0421\u041A\u0412\u0410", "\u0433\u0440\u0430\u0434-\u043C\u043E\u0441\u043A\u0432\u0430", "\u0433\u0440\u0430\u0434\u041C\u043E\u0441\u043A\u0432\u0430", "\u0413\u0440\u0430\u0434\u041C\u043E\u0441\u043A\u0432\u0430"},
    // Uncased letters keep the mode, so no word ends between them and a capital.
    {"\u540D\u524DName", "\u540D\u524Dname", "\u540D\u524DNAME", "\u540D\u524Dname", "\u540D\u524DNAME", "\u540D\u524Dname", "\u540D\u524Dname", "\u540D\u524Dname"},
};
// clang-format on

TEST(RenameAll, EveryConvention) {
  for (const Case& c : kCases) {
    EXPECT_EQ(rename_all(c.input, RenameAll::LowerCase), c.lower) << c.input;
    EXPECT_EQ(rename_all(c.input, RenameAll::UpperCase), c.upper) << c.input;
    EXPECT_EQ(rename_all(c.input, RenameAll::SnakeCase), c.snake) << c.input;
    EXPECT_EQ(rename_all(c.input, RenameAll::ScreamingSnakeCase), c.screaming) << c.input;
    EXPECT_EQ(rename_all(c.input, RenameAll::KebabCase), c.kebab) << c.input;
    EXPECT_EQ(rename_all(c.input, RenameAll::CamelCase), c.camel) << c.input;
    EXPECT_EQ(rename_all(c.input, RenameAll::PascalCase), c.pascal) << c.input;
  }
}

// The whole-text conversions apply Unicode's final-sigma rule in context.
TEST(RenameAll, LowerCaseOfAWholeText) {
  EXPECT_EQ(rename_all("\u039F\u0394\u039F\u03A3_X", RenameAll::LowerCase), "\u03BF\u03B4\u03BF\u03C2_x");
  EXPECT_EQ(rename_all("\u03A3", RenameAll::LowerCase), "\u03C3");
  EXPECT_EQ(rename_all("\u0130", RenameAll::LowerCase), "i\u0307");
}

}  // namespace
