#pragma once
// What a server sends in the command phase, as payloads for the scripted
// peer: PrepareOk, column definitions, OK/EOF packets, text and binary rows,
// and the login that comes before (a greeting and an OK, the client's
// answer read and not checked).
//
//   serve_login(c, caps);                          // the connection phase
//   auto q = c.recv();                              // COM_STMT_PREPARE
//   c.send(1, prepare_ok(7, 1, 0));
//   c.send(2, column_def({.alias = "id", .type = 0x03, .flags = 0x0001}));
//   if (!(caps & caps::DEPRECATE_EOF)) c.send(3, eof_packet());
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "mysql/tests/support/mysql_peer.hpp"

namespace vorn_test::mysql_peer {

inline void put_lenenc(ByteVec& out, std::uint64_t n) {
  if (n < 0xFB) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n <= 0xFFFF) {
    out.insert(out.end(), {0xFC, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)});
  } else if (n <= 0xFFFFFF) {
    out.insert(out.end(),
               {0xFD, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16)});
  } else {
    out.push_back(0xFE);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  }
}

inline void put_lenenc_str(ByteVec& out, std::string_view s) {
  put_lenenc(out, s.size());
  out.insert(out.end(), s.begin(), s.end());
}

inline void put_u16(ByteVec& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put_u32(ByteVec& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// COM_STMT_PREPARE_OK.
inline ByteVec prepare_ok(std::uint32_t id, std::uint16_t columns, std::uint16_t params) {
  ByteVec out = {0x00};
  put_u32(out, id);
  put_u16(out, columns);
  put_u16(out, params);
  out.push_back(0x00);
  put_u16(out, 0);  // warnings
  return out;
}

struct ColumnDef {
  std::string_view alias;        // the name the client sees
  std::string_view name = {};    // the underlying name (empty: computed)
  std::uint8_t type = 0xFD;      // VarString
  std::uint16_t flags = 0;
  std::uint32_t max_size = 80;
  std::string_view table = "t";
};

inline ByteVec column_def(const ColumnDef& d) {
  ByteVec out;
  put_lenenc_str(out, "def");
  put_lenenc_str(out, "db");
  put_lenenc_str(out, d.table);
  put_lenenc_str(out, d.table);
  put_lenenc_str(out, d.alias);
  put_lenenc_str(out, d.name);
  out.push_back(0x0C);
  put_u16(out, 45);  // utf8mb4_general_ci
  put_u32(out, d.max_size);
  out.push_back(d.type);
  put_u16(out, d.flags);
  out.push_back(0);           // decimals
  out.insert(out.end(), 2, 0);  // filler
  return out;
}

inline ByteVec eof_packet(std::uint16_t status = 0x0002) {
  ByteVec out = {0xFE, 0x00, 0x00};
  put_u16(out, status);
  return out;
}

inline ByteVec ok_packet(std::uint64_t affected, std::uint64_t insert_id, std::uint16_t status = 0x0002) {
  ByteVec out = {0x00};
  put_lenenc(out, affected);
  put_lenenc(out, insert_id);
  put_u16(out, status);
  put_u16(out, 0);
  return out;
}

// The packet that ends a result set: an EOF packet, or under DEPRECATE_EOF
// the OK packet with header 0xFE that stands in its place.
inline ByteVec end_of_rows(std::uint32_t capabilities, std::uint16_t status = 0x0002) {
  if (!(capabilities & caps::DEPRECATE_EOF)) return eof_packet(status);
  ByteVec out = ok_packet(0, 0, status);
  out[0] = 0xFE;
  return out;
}

// A text-protocol row: each value a length-encoded string, or 0xFB for NULL.
inline ByteVec text_row(std::initializer_list<std::optional<std::string_view>> values) {
  ByteVec out;
  for (const auto& v : values) {
    if (v) {
      put_lenenc_str(out, *v);
    } else {
      out.push_back(0xFB);
    }
  }
  return out;
}

// Answers the connection phase: a greeting with these capabilities, the
// client's response read, OK. The next packet the client sends is a command.
inline void serve_login(PeerConn& c, std::uint32_t capabilities) {
  Greeting g;
  g.capabilities = capabilities;
  g.plugin = "mysql_native_password";
  c.send(0, g.encode());
  (void)c.recv();
  c.send(2, ok_packet(0, 0));
}

// Sends one reply section: the definitions, then an EOF packet unless the
// capabilities deprecate it (none after an empty section). Returns the next
// sequence id.
inline std::uint8_t send_definitions(PeerConn& c, std::uint8_t id, const std::vector<ColumnDef>& defs,
                                     std::uint32_t capabilities) {
  for (const auto& d : defs) c.send(id++, column_def(d));
  if (!defs.empty() && !(capabilities & caps::DEPRECATE_EOF)) c.send(id++, eof_packet());
  return id;
}

// A whole prepare reply for these parameters and columns.
inline void send_prepare_reply(PeerConn& c, std::uint32_t id, const std::vector<ColumnDef>& params,
                               const std::vector<ColumnDef>& columns, std::uint32_t capabilities) {
  c.send(1, prepare_ok(id, static_cast<std::uint16_t>(columns.size()), static_cast<std::uint16_t>(params.size())));
  const std::uint8_t next = send_definitions(c, 2, params, capabilities);
  send_definitions(c, next, columns, capabilities);
}

}  // namespace vorn_test::mysql_peer
