/*
 * Feeds `.env` texts to the parser, from memory and from disk, and compares the entries, the line
 * numbers of malformed lines and some messages. Each call passes its own lookup function, so the
 * results do not depend on the environment of the process running the tests. Syntax cases go
 * through a compact rendering; the tests of the size limits look at the items directly, since they
 * need sizes, indexes and messages.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "dotenv/src/reader.hpp"
#include "support/testing/temp_dir.hpp"

namespace {

using vorn_dotenv::reader::Entry;
using vorn_dotenv::reader::Item;
using vorn_dotenv::reader::Malformed;
using vorn_dotenv::reader::parse;

// SHADOWED is also defined by one of the table's texts, which shows that the environment wins over
// the file. For other names nullopt makes the parser fall back to earlier entries.
std::optional<std::string> fake_env(const std::string& name) {
  static const std::map<std::string, std::string> env = {{"HOME", "/home/u"}, {"SHADOWED", "from-env"}};
  if (auto it = env.find(name); it != env.end()) return it->second;
  return std::nullopt;
}

// Renders items as "KEY=value" / "!line" so a table can state them compactly.
std::vector<std::string> render(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) {
    if (i) {
      out.push_back(i->key + "=" + i->value);
    } else {
      // The message is dropped, so the table checks only where a line failed. A key cannot contain
      // `!`, so this form is never mistaken for an entry.
      out.push_back("!" + std::to_string(i.error().line));
    }
  }
  return out;
}

TEST(DotenvReader, LineSyntax) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"A=1\nB=two words\n", {"A=1", "B=two words"}},
      {"  A = 1  \n", {"A=1"}},
      {"export A=1\nexport\tB=2\n", {"A=1", "B=2"}},
      {"export=1\n", {"export=1"}},
      {"# comment\n\n   \n#A=1\nA=1 # trailing\n", {"A=1"}},
      {"A=x#y\n", {"A=x#y"}},
      {"A= #comment\n", {"A="}},
      {"A=\n", {"A="}},
      {"A=1\r\nB='2'\r\nC=\"3\"\r\n", {"A=1", "B=2", "C=3"}},
      {"\xEF\xBB\xBF" "A=1", {"A=1"}},
      {"my.key_2=v", {"my.key_2=v"}},
      // Quotes.
      {"A='${HOME} \\n \"x\"'\n", {"A=${HOME} \\n \"x\""}},
      {"A=\"a\\nb\\t\\\"c\\\" \\\\ \\$HOME \\'\"\n", {"A=a\nb\t\"c\" \\ $HOME '"}},
      {"A=\"C:\\Users\\x\"\n", {"A=C:\\Users\\x"}},
      {"A=\"line 1\nline 2\"\nB=after\n", {"A=line 1\nline 2", "B=after"}},
      {"A='one\ntwo'\nB=3", {"A=one\ntwo", "B=3"}},
      {"A=\"x\" # note\n", {"A=x"}},
      {"A=\"\"\n", {"A="}},
      {"A=it's\n", {"A=it's"}},
      // Substitution: environment first, then earlier entries, else nothing.
      {"A=${HOME}/x\n", {"A=/home/u/x"}},
      {"A=$HOME/x\n", {"A=/home/u/x"}},
      {"A=1\nB=${A}${A}\nC=\"<$A>\"\n", {"A=1", "B=11", "C=<1>"}},
      {"SHADOWED=file\nB=${SHADOWED}\n", {"SHADOWED=file", "B=from-env"}},
      {"B=${LATER}\nLATER=1\n", {"B=", "LATER=1"}},
      {"A=${NOPE}x\n", {"A=x"}},
      {"A=cost $5 \\$HOME \\#x\n", {"A=cost $5 $HOME #x"}},
      {"A=1\nA=2\n", {"A=1", "A=2"}},
      // Malformed lines are reported and skipped; reading goes on.
      {"no equals\nA=1\n", {"!1", "A=1"}},
      {"=1\nA=1\n", {"!1", "A=1"}},
      {"BAD KEY=1\nA=1\n", {"!1", "A=1"}},
      {"A-B=1\n", {"!1"}},
      {"A='open\nB=2\n", {"!1", "B=2"}},
      {"A=\"open\nB=2\n", {"!1", "B=2"}},
      {"A=\"x\" y\nB=2\n", {"!1", "B=2"}},
      {"A=${HOME\nB=2\n", {"!1", "B=2"}},
      {"A=${HO-ME}\n", {"!1"}},
      {"A=\"a\nb\"\nC D\n", {"A=a\nb", "!3"}},
      {"A=\xff\xfe\nB=ok\n", {"!1", "B=ok"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render(parse(c.text, fake_env)), c.expected) << c.text;
  }
}

TEST(DotenvReader, SubstitutionCannotBlowUp) {
  // Each line doubles the last: 2^40 bytes unless something stops it.
  std::string text = "A0=" + std::string(64, 'x') + "\n";
  for (int i = 1; i <= 40; ++i) text += "A" + std::to_string(i) + "=$A" + std::to_string(i - 1) + "${A" + std::to_string(i - 1) + "}\n";
  const auto items = parse(text, fake_env);
  // A refused line still yields an item, hence one for each of the 41 lines.
  ASSERT_EQ(items.size(), 41u);
  std::size_t largest = 0, refused = 0;
  for (const auto& i : items) {
    if (i) {
      largest = std::max(largest, i->value.size());
    } else {
      ++refused;
      EXPECT_EQ(i.error().message, "the value is longer than 1 MiB after substitution");
    }
  }
  // A14 is 64 * 2^14 bytes, exactly 1 MiB, and is allowed. A15 is refused at its second
  // substitution and never becomes defined, so A16 finds nothing and is empty, as are the lines
  // after it.
  EXPECT_LE(largest, std::size_t{1} << 20);
  EXPECT_GT(refused, 0u);
  // A substituted `${...}` text is not substituted again.
  EXPECT_EQ(render(parse("A=${B}\n", [](const std::string&) { return std::optional<std::string>("${A}$A"); })),
            std::vector<std::string>{"A=${A}$A"});
}

TEST(DotenvReader, AllValuesOfAFileAreBoundedTogether) {
  // 17 lines double 8 bytes to 1 MiB (2 MiB in all), then a thousand lines
  // copy that MiB: 14 of them fit into 16 MiB, and the rest would take the
  // file's values to about 1 GiB.
  std::string text = "A0=xxxxxxxx\n";
  // The second `$` ends the first name, so `$A0$A0` needs no braces or separator.
  for (int i = 1; i <= 17; ++i) text += "A" + std::to_string(i) + "=$A" + std::to_string(i - 1) + "$A" + std::to_string(i - 1) + "\n";
  for (int i = 1; i <= 1000; ++i) text += "B" + std::to_string(i) + "=${A17}\n";
  // 8 bytes are left: a short value still fits, a plain value of 9 does not.
  text += "C=12345678\nD=123456789\nE=\n";
  const auto items = parse(text, fake_env);
  ASSERT_EQ(items.size(), 18u + 1000u + 3u);
  std::size_t total = 0;
  for (std::size_t i = 0; i < 18 + 14; ++i) {
    // The streamed operands are evaluated only when the assertion fails, so error() is not called
    // on an item that holds an entry.
    ASSERT_TRUE(items[i]) << "line " << i + 1 << ": " << items[i].error().message;
    total += items[i]->value.size();
  }
  // Index 31 is B14, the last copy that fits.
  EXPECT_EQ(items[31]->value.size(), std::size_t{1} << 20);
  for (std::size_t i = 18 + 14; i < 18 + 1000; ++i) {
    ASSERT_FALSE(items[i]) << "line " << i + 1;
    // Each line gives one item, so the item at index i comes from line i + 1.
    EXPECT_EQ(items[i].error(), (Malformed{i + 1, "the values of this file are longer than 16 MiB in total"}));
  }
  // A0 to A17 add up to 8 * (2^18 - 1) bytes, which is 2 MiB - 8; the 14 copies add 14 MiB.
  EXPECT_EQ(total, (std::size_t{16} << 20) - 8);
  ASSERT_TRUE(items[1018]);
  EXPECT_EQ(items[1018]->value, "12345678");
  ASSERT_FALSE(items[1019]);
  // D contains no substitution, so it is the check on the finished entry that refuses it. C has
  // just filled the total to exactly 16 MiB.
  EXPECT_EQ(items[1019].error(), (Malformed{1020, "the values of this file are longer than 16 MiB in total"}));
  ASSERT_TRUE(items[1020]);
  // An empty value takes no bytes and is accepted even with the total at its limit.
  EXPECT_EQ(items[1020]->key, "E");
}

TEST(DotenvReader, MalformedLinesSayWhy) {
  const auto items = parse("A='x\n", fake_env);
  ASSERT_EQ(items.size(), 1u);
  ASSERT_FALSE(items[0]);
  // A quoted value may span lines, so the search for the closing quote runs to the end of the
  // text; the error still names the line where the entry began.
  EXPECT_EQ(items[0].error(), (Malformed{1, "unterminated single-quoted value"}));
}

TEST(DotenvReader, ReadsFilesAndReportsOpenErrors) {
  vorn_support::testing::TempDir dir;
  auto items = vorn_dotenv::reader::read_file(dir.file(".env", "A=1\n"), fake_env);
  // The outer result only tells whether the file could be read; malformed lines would be found
  // among the items.
  ASSERT_TRUE(items);
  EXPECT_EQ(render(*items), std::vector<std::string>{"A=1"});

  auto missing = vorn_dotenv::reader::read_file(dir.path() / "nope", fake_env);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), std::errc::no_such_file_or_directory);

  // On Linux a folder can be opened for reading and only the read fails, so this must not pass for
  // an empty file.
  auto directory = vorn_dotenv::reader::read_file(dir.dir("d"), fake_env);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().code(), std::errc::is_a_directory);
}

}  // namespace
