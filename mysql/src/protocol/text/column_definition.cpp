/*
 * Turns the packet that describes one result column into a ColumnDefinition and gives checked text
 * access to two of its names. Decoding consumes the buffer front to back: six length-encoded
 * strings, then a block of fixed-width fields. The strings are kept as raw bytes, so one that is
 * not valid UTF-8 passes decoding and fails only when name() or alias() is called.
 */
#include "core/src/io/utf8.hpp"
#include "mysql/src/io/buf.hpp"
#include "mysql/src/protocol/text/column.hpp"
#include "support/try.hpp"

namespace vorn_mysql::protocol::text::column {

namespace {

std::expected<std::string_view, vorn_core::error::Error> as_text(const vorn_core::bytes::Bytes& bytes) {
  auto text = vorn_core::io::utf8::validate(bytes.span());
  if (!text) return std::unexpected(vorn_core::error::Error::protocol(text.error().display()));
  return *text;
}

}  // namespace

std::expected<std::string_view, vorn_core::error::Error> ColumnDefinition::name() const { return as_text(name_); }
std::expected<std::string_view, vorn_core::error::Error> ColumnDefinition::alias() const { return as_text(alias_); }

std::expected<ColumnDefinition, vorn_core::error::Error> ColumnDefinition::decode_with(vorn_core::bytes::Bytes buf,
                                                                                       capabilities::Capabilities) {
  ColumnDefinition def;
  // Each read moves buf past what it took, so these statements must stay in wire order; the alias
  // comes before the name.
  def.catalog = TRY(io::buf::get_bytes_lenenc(buf));
  def.schema = TRY(io::buf::get_bytes_lenenc(buf));
  def.table_alias = TRY(io::buf::get_bytes_lenenc(buf));
  def.table = TRY(io::buf::get_bytes_lenenc(buf));
  def.alias_ = TRY(io::buf::get_bytes_lenenc(buf));
  def.name_ = TRY(io::buf::get_bytes_lenenc(buf));
  (void)TRY(io::buf::get_uint_lenenc(buf));  // length of the fixed fields, always 0x0c
  // collation 2, column length 4, type 1, flags 2, decimals 1
  if (buf.size() < 10) {
    return std::unexpected(VORN_PROTOCOL_ERROR(
        MODULE, "column definition ends inside its fixed fields: {} of 10 bytes remain", buf.size()));
  }
  def.char_set = TRY(buf.get_u16_le());
  def.max_size = TRY(buf.get_u32_le());
  const std::uint8_t type_code = TRY(buf.get_u8());
  def.flags = ColumnFlags::from_bits_truncate(TRY(buf.get_u16_le()));
  def.decimals = TRY(buf.get_u8());
  // The one-byte code is widened and converted last; a failed conversion returns its error instead
  // of a definition.
  def.type = TRY(try_from_u16(type_code));
  return def;
}

}  // namespace vorn_mysql::protocol::text::column
