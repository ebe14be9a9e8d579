#pragma once
// Opening a connection (MySqlConnectOptions::connect): establish it, then
// send at most one session statement, whose items are, in this order:
//
//   sql_mode=(SELECT CONCAT(@@sql_mode, ',PIPES_AS_CONCAT,NO_ENGINE_SUBSTITUTION'))
//   time_zone='<the time zone as a string literal>'
//   NAMES <character set> COLLATE <collation>
//
// joined by "," after "SET " and ended by ";". Only the time zone is text
// from the options, written as a literal that no value can end early; the
// character set and collation are the names of the tables' entries that
// establishing resolved them to (an unknown name fails there), never the
// text of the options. A failed session statement closes the connection
// before its error is returned.
#include <optional>
#include <string>
#include <string_view>

#include "core/src/error.hpp"
#include "mysql/src/collation.hpp"
#include "mysql/src/options/mod.hpp"

namespace vorn_mysql::options::connect {

// A SQL string literal: the text in single quotes, every single quote and
// every backslash in it doubled.
std::string string_literal(std::string_view text);

// The session statement for these options on a connection of this character
// set and collation; none when there is nothing to set.
//
// In big5, cp932, gb18030, gbk and sjis the second byte of a character may
// be a backslash, which the server then reads as part of that character, not
// as the escape doubled in front of it: a time zone with a byte outside ASCII
// could end the literal early on a connection in one of them, and is refused
// there with Error::Configuration before anything is sent (no time zone name
// has such a byte).
[[nodiscard]] vorn_core::error::Result<std::optional<std::string>> session_statement(
    const MySqlConnectOptions& options, collation::CharSet charset, collation::Collation collation);

}  // namespace vorn_mysql::options::connect
