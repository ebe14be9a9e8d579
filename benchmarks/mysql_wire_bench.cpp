// The hot paths of a describe and of reading results: decoding column
// definitions and text rows (slices of the payload, no copies), framing an
// outgoing command, and parsing a database URL.
#include <benchmark/benchmark.h>

#include "mysql/src/column.hpp"
#include "mysql/src/io/buf_mut.hpp"
#include "mysql/src/options/mod.hpp"
#include "mysql/src/protocol/packet.hpp"
#include "mysql/src/protocol/text/column.hpp"
#include "mysql/src/protocol/text/query.hpp"
#include "mysql/src/protocol/text/row.hpp"

namespace {

using vorn_core::bytes::Bytes;
using vorn_mysql::column::MySqlColumn;
using vorn_mysql::protocol::capabilities::Capabilities;
using vorn_mysql::protocol::packet::Packet;
using vorn_mysql::protocol::text::column::ColumnDefinition;
using vorn_mysql::protocol::text::column::ColumnType;
using vorn_mysql::type_info::MySqlTypeInfo;
namespace buf_mut = vorn_mysql::io::buf_mut;

Bytes column_definition_payload() {
  std::vector<std::uint8_t> out;
  for (std::string_view s : {"def", "app", "users", "users", "email_address", "email_address"}) {
    buf_mut::put_bytes_lenenc(out, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
  }
  out.insert(out.end(), {0x0C, 0x2D, 0x00, 0xFC, 0x03, 0x00, 0x00, 0xFD, 0x01, 0x10, 0x00, 0x00, 0x00});
  return Bytes(std::move(out));
}

void BM_DecodeColumnDefinition(benchmark::State& state) {
  const Bytes payload = column_definition_payload();
  for (auto _ : state) {
    auto def = ColumnDefinition::decode_with(payload, Capabilities::requested(true));
    benchmark::DoNotOptimize(def);
  }
}
BENCHMARK(BM_DecodeColumnDefinition);

void BM_DecodeTextRow(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<MySqlColumn> columns;
  std::vector<std::uint8_t> payload;
  for (std::size_t i = 0; i < n; ++i) {
    columns.emplace_back(i, vorn_core::ext::ustr::UStr::make("c"), MySqlTypeInfo::binary(ColumnType::VarString));
    if (i % 5 == 4) {
      payload.push_back(0xFB);
    } else {
      const std::string value(20, 'v');
      buf_mut::put_bytes_lenenc(payload, {reinterpret_cast<const std::uint8_t*>(value.data()), value.size()});
    }
  }
  const Bytes bytes(std::move(payload));
  for (auto _ : state) {
    auto row = Packet<Bytes>{bytes}.decode_with<vorn_mysql::protocol::text::row::TextRow>(
        std::span<const MySqlColumn>(columns));
    benchmark::DoNotOptimize(row);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeTextRow)->Arg(4)->Arg(64);

void BM_FrameQuery(benchmark::State& state) {
  const std::string sql(static_cast<std::size_t>(state.range(0)), 'x');
  std::vector<std::uint8_t> out;
  out.reserve(sql.size() + 64);
  for (auto _ : state) {
    out.clear();
    std::uint8_t seq = 0;
    auto r = Packet{vorn_mysql::protocol::text::query::Query{sql}}.encode_with(out, {Capabilities{}, seq});
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sql.size()));
}
BENCHMARK(BM_FrameQuery)->Arg(64)->Arg(0xFFFFFF + 1024);

void BM_ParseDatabaseUrl(benchmark::State& state) {
  const std::string url = "mysql://app_user:s%40cret@db.example.internal:3307/inventory?ssl-mode=verify_identity"
                          "&ssl-ca=/etc/ssl/ca.pem&statement-cache-capacity=250&timezone=%2B02:00";
  for (auto _ : state) {
    auto options = vorn_mysql::options::MySqlConnectOptions::from_str(url);
    benchmark::DoNotOptimize(options);
  }
}
BENCHMARK(BM_ParseDatabaseUrl);

}  // namespace
