/*
 * Maps MySQL character sets and collations to their names and back, and each character set to a
 * default collation. Two constant tables hold the data, and every function here reads from them or
 * from lists built out of them at compile time. The two are read differently: a CharSet value is
 * itself the row index into its table, while a Collation is found by comparing rows one after
 * another. Parsing a name yields an error value when nothing matches, whereas the lookups that
 * start from an enum value always return something, falling back to a fixed answer. Nothing is
 * changed at run time.
 */
#include "mysql/src/collation.hpp"

#include <string>

namespace vorn_mysql::collation {

namespace {

// One character set. The row does not store its CharSet, because the row's position stands for it.
// The name views a string literal, so views handed out by as_str stay valid for the whole program.
struct CharSetRow {
  std::string_view name;
  Collation default_collation;
};

// Row i must describe the CharSet whose numeric value is i, so the enum has to count up from 0 in
// this same order. For example the value 17 reads the row "gbk" with gbk_chinese_ci; a row
// inserted above it without the matching enumerator would make 17 answer "gb2312". The compiler
// rejects too many rows but not too few: missing ones are filled with an empty name and a zero
// collation. The defaults for utf8 and utf8mb4 are the unicode_ci collations, not the general_ci
// ones, so they need not agree with the default the server itself uses.
constexpr std::array<CharSetRow, CHARSET_COUNT> CHARSETS = {{
    {"armscii8", Collation::armscii8_general_ci},
    {"ascii", Collation::ascii_general_ci},
    {"big5", Collation::big5_chinese_ci},
    {"binary", Collation::binary},
    {"cp1250", Collation::cp1250_general_ci},
    {"cp1251", Collation::cp1251_general_ci},
    {"cp1256", Collation::cp1256_general_ci},
    {"cp1257", Collation::cp1257_general_ci},
    {"cp850", Collation::cp850_general_ci},
    {"cp852", Collation::cp852_general_ci},
    {"cp866", Collation::cp866_general_ci},
    {"cp932", Collation::cp932_japanese_ci},
    {"dec8", Collation::dec8_swedish_ci},
    {"eucjpms", Collation::eucjpms_japanese_ci},
    {"euckr", Collation::euckr_korean_ci},
    {"gb18030", Collation::gb18030_chinese_ci},
    {"gb2312", Collation::gb2312_chinese_ci},
    {"gbk", Collation::gbk_chinese_ci},
    {"geostd8", Collation::geostd8_general_ci},
    {"greek", Collation::greek_general_ci},
    {"hebrew", Collation::hebrew_general_ci},
    {"hp8", Collation::hp8_english_ci},
    {"keybcs2", Collation::keybcs2_general_ci},
    {"koi8r", Collation::koi8r_general_ci},
    {"koi8u", Collation::koi8u_general_ci},
    {"latin1", Collation::latin1_swedish_ci},
    {"latin2", Collation::latin2_general_ci},
    {"latin5", Collation::latin5_turkish_ci},
    {"latin7", Collation::latin7_general_ci},
    {"macce", Collation::macce_general_ci},
    {"macroman", Collation::macroman_general_ci},
    {"sjis", Collation::sjis_japanese_ci},
    {"swe7", Collation::swe7_swedish_ci},
    {"tis620", Collation::tis620_thai_ci},
    {"ucs2", Collation::ucs2_general_ci},
    {"ujis", Collation::ujis_japanese_ci},
    {"utf16", Collation::utf16_general_ci},
    {"utf16le", Collation::utf16le_general_ci},
    {"utf32", Collation::utf32_general_ci},
    {"utf8", Collation::utf8_unicode_ci},
    {"utf8mb4", Collation::utf8mb4_unicode_ci},
}};

// One collation with its name. Unlike CharSetRow it stores the enum value, because a row's
// position here says nothing about the value it belongs to.
struct CollationRow {
  Collation collation;
  std::string_view name;
};

// Each row must pair an enumerator with its own exact name, since both directions of the lookup
// read this one table. Names and values must also be unique: a search stops at the first match, so
// a second row with the same key would never be reached. The order of the rows does not affect
// lookups, but all_collations() exposes it. As with the character sets, a row too few compiles and
// leaves a blank entry at the end, so COLLATION_COUNT has to change together with the rows. The
// 0900 family is present just as utf8mb4_0900_ai_ci.
constexpr std::array<CollationRow, COLLATION_COUNT> COLLATIONS = {{
    {Collation::big5_chinese_ci, "big5_chinese_ci"},
    {Collation::latin2_czech_cs, "latin2_czech_cs"},
    {Collation::dec8_swedish_ci, "dec8_swedish_ci"},
    {Collation::cp850_general_ci, "cp850_general_ci"},
    {Collation::latin1_german1_ci, "latin1_german1_ci"},
    {Collation::hp8_english_ci, "hp8_english_ci"},
    {Collation::koi8r_general_ci, "koi8r_general_ci"},
    {Collation::latin1_swedish_ci, "latin1_swedish_ci"},
    {Collation::latin2_general_ci, "latin2_general_ci"},
    {Collation::swe7_swedish_ci, "swe7_swedish_ci"},
    {Collation::ascii_general_ci, "ascii_general_ci"},
    {Collation::ujis_japanese_ci, "ujis_japanese_ci"},
    {Collation::sjis_japanese_ci, "sjis_japanese_ci"},
    {Collation::cp1251_bulgarian_ci, "cp1251_bulgarian_ci"},
    {Collation::latin1_danish_ci, "latin1_danish_ci"},
    {Collation::hebrew_general_ci, "hebrew_general_ci"},
    {Collation::tis620_thai_ci, "tis620_thai_ci"},
    {Collation::euckr_korean_ci, "euckr_korean_ci"},
    {Collation::latin7_estonian_cs, "latin7_estonian_cs"},
    {Collation::latin2_hungarian_ci, "latin2_hungarian_ci"},
    {Collation::koi8u_general_ci, "koi8u_general_ci"},
    {Collation::cp1251_ukrainian_ci, "cp1251_ukrainian_ci"},
    {Collation::gb2312_chinese_ci, "gb2312_chinese_ci"},
    {Collation::greek_general_ci, "greek_general_ci"},
    {Collation::cp1250_general_ci, "cp1250_general_ci"},
    {Collation::latin2_croatian_ci, "latin2_croatian_ci"},
    {Collation::gbk_chinese_ci, "gbk_chinese_ci"},
    {Collation::cp1257_lithuanian_ci, "cp1257_lithuanian_ci"},
    {Collation::latin5_turkish_ci, "latin5_turkish_ci"},
    {Collation::latin1_german2_ci, "latin1_german2_ci"},
    {Collation::armscii8_general_ci, "armscii8_general_ci"},
    {Collation::utf8_general_ci, "utf8_general_ci"},
    {Collation::cp1250_czech_cs, "cp1250_czech_cs"},
    {Collation::ucs2_general_ci, "ucs2_general_ci"},
    {Collation::cp866_general_ci, "cp866_general_ci"},
    {Collation::keybcs2_general_ci, "keybcs2_general_ci"},
    {Collation::macce_general_ci, "macce_general_ci"},
    {Collation::macroman_general_ci, "macroman_general_ci"},
    {Collation::cp852_general_ci, "cp852_general_ci"},
    {Collation::latin7_general_ci, "latin7_general_ci"},
    {Collation::latin7_general_cs, "latin7_general_cs"},
    {Collation::macce_bin, "macce_bin"},
    {Collation::cp1250_croatian_ci, "cp1250_croatian_ci"},
    {Collation::utf8mb4_general_ci, "utf8mb4_general_ci"},
    {Collation::utf8mb4_bin, "utf8mb4_bin"},
    {Collation::latin1_bin, "latin1_bin"},
    {Collation::latin1_general_ci, "latin1_general_ci"},
    {Collation::latin1_general_cs, "latin1_general_cs"},
    {Collation::cp1251_bin, "cp1251_bin"},
    {Collation::cp1251_general_ci, "cp1251_general_ci"},
    {Collation::cp1251_general_cs, "cp1251_general_cs"},
    {Collation::macroman_bin, "macroman_bin"},
    {Collation::utf16_general_ci, "utf16_general_ci"},
    {Collation::utf16_bin, "utf16_bin"},
    {Collation::utf16le_general_ci, "utf16le_general_ci"},
    {Collation::cp1256_general_ci, "cp1256_general_ci"},
    {Collation::cp1257_bin, "cp1257_bin"},
    {Collation::cp1257_general_ci, "cp1257_general_ci"},
    {Collation::utf32_general_ci, "utf32_general_ci"},
    {Collation::utf32_bin, "utf32_bin"},
    {Collation::utf16le_bin, "utf16le_bin"},
    {Collation::binary, "binary"},
    {Collation::armscii8_bin, "armscii8_bin"},
    {Collation::ascii_bin, "ascii_bin"},
    {Collation::cp1250_bin, "cp1250_bin"},
    {Collation::cp1256_bin, "cp1256_bin"},
    {Collation::cp866_bin, "cp866_bin"},
    {Collation::dec8_bin, "dec8_bin"},
    {Collation::greek_bin, "greek_bin"},
    {Collation::hebrew_bin, "hebrew_bin"},
    {Collation::hp8_bin, "hp8_bin"},
    {Collation::keybcs2_bin, "keybcs2_bin"},
    {Collation::koi8r_bin, "koi8r_bin"},
    {Collation::koi8u_bin, "koi8u_bin"},
    {Collation::utf8_tolower_ci, "utf8_tolower_ci"},
    {Collation::latin2_bin, "latin2_bin"},
    {Collation::latin5_bin, "latin5_bin"},
    {Collation::latin7_bin, "latin7_bin"},
    {Collation::cp850_bin, "cp850_bin"},
    {Collation::cp852_bin, "cp852_bin"},
    {Collation::swe7_bin, "swe7_bin"},
    {Collation::utf8_bin, "utf8_bin"},
    {Collation::big5_bin, "big5_bin"},
    {Collation::euckr_bin, "euckr_bin"},
    {Collation::gb2312_bin, "gb2312_bin"},
    {Collation::gbk_bin, "gbk_bin"},
    {Collation::sjis_bin, "sjis_bin"},
    {Collation::tis620_bin, "tis620_bin"},
    {Collation::ucs2_bin, "ucs2_bin"},
    {Collation::ujis_bin, "ujis_bin"},
    {Collation::geostd8_general_ci, "geostd8_general_ci"},
    {Collation::geostd8_bin, "geostd8_bin"},
    {Collation::latin1_spanish_ci, "latin1_spanish_ci"},
    {Collation::cp932_japanese_ci, "cp932_japanese_ci"},
    {Collation::cp932_bin, "cp932_bin"},
    {Collation::eucjpms_japanese_ci, "eucjpms_japanese_ci"},
    {Collation::eucjpms_bin, "eucjpms_bin"},
    {Collation::cp1250_polish_ci, "cp1250_polish_ci"},
    {Collation::utf16_unicode_ci, "utf16_unicode_ci"},
    {Collation::utf16_icelandic_ci, "utf16_icelandic_ci"},
    {Collation::utf16_latvian_ci, "utf16_latvian_ci"},
    {Collation::utf16_romanian_ci, "utf16_romanian_ci"},
    {Collation::utf16_slovenian_ci, "utf16_slovenian_ci"},
    {Collation::utf16_polish_ci, "utf16_polish_ci"},
    {Collation::utf16_estonian_ci, "utf16_estonian_ci"},
    {Collation::utf16_spanish_ci, "utf16_spanish_ci"},
    {Collation::utf16_swedish_ci, "utf16_swedish_ci"},
    {Collation::utf16_turkish_ci, "utf16_turkish_ci"},
    {Collation::utf16_czech_ci, "utf16_czech_ci"},
    {Collation::utf16_danish_ci, "utf16_danish_ci"},
    {Collation::utf16_lithuanian_ci, "utf16_lithuanian_ci"},
    {Collation::utf16_slovak_ci, "utf16_slovak_ci"},
    {Collation::utf16_spanish2_ci, "utf16_spanish2_ci"},
    {Collation::utf16_roman_ci, "utf16_roman_ci"},
    {Collation::utf16_persian_ci, "utf16_persian_ci"},
    {Collation::utf16_esperanto_ci, "utf16_esperanto_ci"},
    {Collation::utf16_hungarian_ci, "utf16_hungarian_ci"},
    {Collation::utf16_sinhala_ci, "utf16_sinhala_ci"},
    {Collation::utf16_german2_ci, "utf16_german2_ci"},
    {Collation::utf16_croatian_ci, "utf16_croatian_ci"},
    {Collation::utf16_unicode_520_ci, "utf16_unicode_520_ci"},
    {Collation::utf16_vietnamese_ci, "utf16_vietnamese_ci"},
    {Collation::ucs2_unicode_ci, "ucs2_unicode_ci"},
    {Collation::ucs2_icelandic_ci, "ucs2_icelandic_ci"},
    {Collation::ucs2_latvian_ci, "ucs2_latvian_ci"},
    {Collation::ucs2_romanian_ci, "ucs2_romanian_ci"},
    {Collation::ucs2_slovenian_ci, "ucs2_slovenian_ci"},
    {Collation::ucs2_polish_ci, "ucs2_polish_ci"},
    {Collation::ucs2_estonian_ci, "ucs2_estonian_ci"},
    {Collation::ucs2_spanish_ci, "ucs2_spanish_ci"},
    {Collation::ucs2_swedish_ci, "ucs2_swedish_ci"},
    {Collation::ucs2_turkish_ci, "ucs2_turkish_ci"},
    {Collation::ucs2_czech_ci, "ucs2_czech_ci"},
    {Collation::ucs2_danish_ci, "ucs2_danish_ci"},
    {Collation::ucs2_lithuanian_ci, "ucs2_lithuanian_ci"},
    {Collation::ucs2_slovak_ci, "ucs2_slovak_ci"},
    {Collation::ucs2_spanish2_ci, "ucs2_spanish2_ci"},
    {Collation::ucs2_roman_ci, "ucs2_roman_ci"},
    {Collation::ucs2_persian_ci, "ucs2_persian_ci"},
    {Collation::ucs2_esperanto_ci, "ucs2_esperanto_ci"},
    {Collation::ucs2_hungarian_ci, "ucs2_hungarian_ci"},
    {Collation::ucs2_sinhala_ci, "ucs2_sinhala_ci"},
    {Collation::ucs2_german2_ci, "ucs2_german2_ci"},
    {Collation::ucs2_croatian_ci, "ucs2_croatian_ci"},
    {Collation::ucs2_unicode_520_ci, "ucs2_unicode_520_ci"},
    {Collation::ucs2_vietnamese_ci, "ucs2_vietnamese_ci"},
    {Collation::ucs2_general_mysql500_ci, "ucs2_general_mysql500_ci"},
    {Collation::utf32_unicode_ci, "utf32_unicode_ci"},
    {Collation::utf32_icelandic_ci, "utf32_icelandic_ci"},
    {Collation::utf32_latvian_ci, "utf32_latvian_ci"},
    {Collation::utf32_romanian_ci, "utf32_romanian_ci"},
    {Collation::utf32_slovenian_ci, "utf32_slovenian_ci"},
    {Collation::utf32_polish_ci, "utf32_polish_ci"},
    {Collation::utf32_estonian_ci, "utf32_estonian_ci"},
    {Collation::utf32_spanish_ci, "utf32_spanish_ci"},
    {Collation::utf32_swedish_ci, "utf32_swedish_ci"},
    {Collation::utf32_turkish_ci, "utf32_turkish_ci"},
    {Collation::utf32_czech_ci, "utf32_czech_ci"},
    {Collation::utf32_danish_ci, "utf32_danish_ci"},
    {Collation::utf32_lithuanian_ci, "utf32_lithuanian_ci"},
    {Collation::utf32_slovak_ci, "utf32_slovak_ci"},
    {Collation::utf32_spanish2_ci, "utf32_spanish2_ci"},
    {Collation::utf32_roman_ci, "utf32_roman_ci"},
    {Collation::utf32_persian_ci, "utf32_persian_ci"},
    {Collation::utf32_esperanto_ci, "utf32_esperanto_ci"},
    {Collation::utf32_hungarian_ci, "utf32_hungarian_ci"},
    {Collation::utf32_sinhala_ci, "utf32_sinhala_ci"},
    {Collation::utf32_german2_ci, "utf32_german2_ci"},
    {Collation::utf32_croatian_ci, "utf32_croatian_ci"},
    {Collation::utf32_unicode_520_ci, "utf32_unicode_520_ci"},
    {Collation::utf32_vietnamese_ci, "utf32_vietnamese_ci"},
    {Collation::utf8_unicode_ci, "utf8_unicode_ci"},
    {Collation::utf8_icelandic_ci, "utf8_icelandic_ci"},
    {Collation::utf8_latvian_ci, "utf8_latvian_ci"},
    {Collation::utf8_romanian_ci, "utf8_romanian_ci"},
    {Collation::utf8_slovenian_ci, "utf8_slovenian_ci"},
    {Collation::utf8_polish_ci, "utf8_polish_ci"},
    {Collation::utf8_estonian_ci, "utf8_estonian_ci"},
    {Collation::utf8_spanish_ci, "utf8_spanish_ci"},
    {Collation::utf8_swedish_ci, "utf8_swedish_ci"},
    {Collation::utf8_turkish_ci, "utf8_turkish_ci"},
    {Collation::utf8_czech_ci, "utf8_czech_ci"},
    {Collation::utf8_danish_ci, "utf8_danish_ci"},
    {Collation::utf8_lithuanian_ci, "utf8_lithuanian_ci"},
    {Collation::utf8_slovak_ci, "utf8_slovak_ci"},
    {Collation::utf8_spanish2_ci, "utf8_spanish2_ci"},
    {Collation::utf8_roman_ci, "utf8_roman_ci"},
    {Collation::utf8_persian_ci, "utf8_persian_ci"},
    {Collation::utf8_esperanto_ci, "utf8_esperanto_ci"},
    {Collation::utf8_hungarian_ci, "utf8_hungarian_ci"},
    {Collation::utf8_sinhala_ci, "utf8_sinhala_ci"},
    {Collation::utf8_german2_ci, "utf8_german2_ci"},
    {Collation::utf8_croatian_ci, "utf8_croatian_ci"},
    {Collation::utf8_unicode_520_ci, "utf8_unicode_520_ci"},
    {Collation::utf8_vietnamese_ci, "utf8_vietnamese_ci"},
    {Collation::utf8_general_mysql500_ci, "utf8_general_mysql500_ci"},
    {Collation::utf8mb4_unicode_ci, "utf8mb4_unicode_ci"},
    {Collation::utf8mb4_icelandic_ci, "utf8mb4_icelandic_ci"},
    {Collation::utf8mb4_latvian_ci, "utf8mb4_latvian_ci"},
    {Collation::utf8mb4_romanian_ci, "utf8mb4_romanian_ci"},
    {Collation::utf8mb4_slovenian_ci, "utf8mb4_slovenian_ci"},
    {Collation::utf8mb4_polish_ci, "utf8mb4_polish_ci"},
    {Collation::utf8mb4_estonian_ci, "utf8mb4_estonian_ci"},
    {Collation::utf8mb4_spanish_ci, "utf8mb4_spanish_ci"},
    {Collation::utf8mb4_swedish_ci, "utf8mb4_swedish_ci"},
    {Collation::utf8mb4_turkish_ci, "utf8mb4_turkish_ci"},
    {Collation::utf8mb4_czech_ci, "utf8mb4_czech_ci"},
    {Collation::utf8mb4_danish_ci, "utf8mb4_danish_ci"},
    {Collation::utf8mb4_lithuanian_ci, "utf8mb4_lithuanian_ci"},
    {Collation::utf8mb4_slovak_ci, "utf8mb4_slovak_ci"},
    {Collation::utf8mb4_spanish2_ci, "utf8mb4_spanish2_ci"},
    {Collation::utf8mb4_roman_ci, "utf8mb4_roman_ci"},
    {Collation::utf8mb4_persian_ci, "utf8mb4_persian_ci"},
    {Collation::utf8mb4_esperanto_ci, "utf8mb4_esperanto_ci"},
    {Collation::utf8mb4_hungarian_ci, "utf8mb4_hungarian_ci"},
    {Collation::utf8mb4_sinhala_ci, "utf8mb4_sinhala_ci"},
    {Collation::utf8mb4_german2_ci, "utf8mb4_german2_ci"},
    {Collation::utf8mb4_croatian_ci, "utf8mb4_croatian_ci"},
    {Collation::utf8mb4_unicode_520_ci, "utf8mb4_unicode_520_ci"},
    {Collation::utf8mb4_vietnamese_ci, "utf8mb4_vietnamese_ci"},
    {Collation::gb18030_chinese_ci, "gb18030_chinese_ci"},
    {Collation::gb18030_bin, "gb18030_bin"},
    {Collation::gb18030_unicode_520_ci, "gb18030_unicode_520_ci"},
    {Collation::utf8mb4_0900_ai_ci, "utf8mb4_0900_ai_ci"},
}};

}  // namespace

namespace {

// The first column of COLLATIONS as a list of its own, so callers can go through the values
// without seeing the private row type. Because it is derived from the table, a new row appears
// here with no further edit. It has to stay below COLLATIONS, which the compiler reads while
// evaluating the lambda.
constexpr std::array<Collation, COLLATION_COUNT> ALL_COLLATIONS = [] {
  std::array<Collation, COLLATION_COUNT> all{};
  for (std::size_t i = 0; i < COLLATION_COUNT; ++i) all[i] = COLLATIONS[i].collation;
  return all;
}();

// Built by casting 0, 1, 2 and so on up to CHARSET_COUNT - 1, without reading CHARSETS, whose rows
// hold no enum value. This relies on the same rule as the table: the CharSet values run from 0
// without gaps. A gap would put a value in the list that names no enumerator.
constexpr std::array<CharSet, CHARSET_COUNT> ALL_CHARSETS = [] {
  std::array<CharSet, CHARSET_COUNT> all{};
  for (std::size_t i = 0; i < CHARSET_COUNT; ++i) all[i] = static_cast<CharSet>(i);
  return all;
}();

}  // namespace

// Both lists are constants with static storage, so the returned references stay valid for the
// whole program, and they can be used even while other files' globals are being initialised.
const std::array<Collation, COLLATION_COUNT>& all_collations() { return ALL_COLLATIONS; }
const std::array<CharSet, CHARSET_COUNT>& all_charsets() { return ALL_CHARSETS; }

// Direct index into CHARSETS, with no search. A value outside the enum, such as one cast from an
// unchecked integer, gives "?"; a negative one would turn into a huge index and be caught by the
// same comparison. "?" is not a name in the table, so charset_from_str does not accept it back.
std::string_view as_str(CharSet charset) {
  const auto index = static_cast<std::size_t>(charset);
  return index < CHARSET_COUNT ? CHARSETS[index].name : std::string_view("?");
}

// Uses the same index and bounds check as as_str, but an out-of-range value gets
// utf8mb4_unicode_ci, a real collation, and not a marker. A caller therefore cannot tell from the
// result that the character set was invalid; for a valid utf8mb4 the answer is the same.
Collation default_collation(CharSet charset) {
  const auto index = static_cast<std::size_t>(charset);
  return index < CHARSET_COUNT ? CHARSETS[index].default_collation : Collation::utf8mb4_unicode_ci;
}

// Scans the table from the top, so the cost grows with the row's position: big5_chinese_ci is
// found at once, utf8mb4_0900_ai_ci after every other row. Passing the result to
// collation_from_str gives back the same value, because the names are unique.
std::string_view as_str(Collation collation) {
  for (const auto& row : COLLATIONS)
    if (row.collation == collation) return row.name;
  return "?";  // no Collation holds an id without a name
}

// Inverse of as_str for character sets: the index of the matching row, cast to CharSet, is the
// answer. The match is exact, byte for byte, with no trimming, case folding or aliases, so
// "utf8mb4" is accepted while "UTF8MB4" and "utf8mb3" are errors.
[[nodiscard]] std::expected<CharSet, vorn_core::error::Error> charset_from_str(std::string_view name) {
  for (std::size_t i = 0; i < CHARSET_COUNT; ++i)
    if (CHARSETS[i].name == name) return static_cast<CharSet>(i);
  // The rejected name is repeated in the message as it was given. It is copied into a std::string
  // first because the message has to own its text, while the view may refer to a buffer that goes
  // away.
  return std::unexpected(vorn_core::error::Error::config("unsupported MySQL charset: " + std::string(name)));
}

// Searches by name with the same exact matching as charset_from_str, but returns the value stored
// in the row, not its index. The two name spaces are separate: "utf8mb4" is a character set and
// fails here, while "binary" is in both tables and succeeds in either function. No check is made
// that a collation belongs to a particular character set.
[[nodiscard]] std::expected<Collation, vorn_core::error::Error> collation_from_str(std::string_view name) {
  for (const auto& row : COLLATIONS)
    if (row.name == name) return row.collation;
  return std::unexpected(vorn_core::error::Error::config("unsupported MySQL collation: " + std::string(name)));
}

}  // namespace vorn_mysql::collation
