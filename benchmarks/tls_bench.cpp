// A full TLS handshake (chain and host name verified against the test CA)
// followed by a 1 MiB echo in 64 KiB rounds, over loopback against the
// in-process TLS server: vorn's client (Asio TLS stream, coroutines) next to
// a bare blocking OpenSSL client doing the same exchange with the same
// server. Both build their configuration anew for every connection, with the
// same trust setup. The two alternate within each iteration; the counters
// report each one's mean time and the ratio vorn / bare.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/src/net/socket/mod.hpp"
#include "core/src/net/tls/tls_client.hpp"
#include "core/src/rt/mod.hpp"
#include "support/testing/tls_certs.hpp"
#include "support/testing/tls_server.hpp"

namespace {

using vorn_support::testing::TlsCerts;
using vorn_support::testing::TlsServer;
namespace tls = vorn_core::net::tls;

// kTotal must stay a multiple of kRound, because both clients advance by whole rounds: 1 MiB / 64
// KiB = 16 rounds.
constexpr std::size_t kRound = 64 * 1024;
constexpr std::size_t kTotal = 1024 * 1024;

// One round of data. The cast keeps the low byte, so index 0 gives 7, index 1 gives 38 and index 9
// gives 286 - 256 = 30.
std::vector<std::uint8_t> payload() {
  std::vector<std::uint8_t> data(kRound);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return data;
}

// Takes its arguments by reference, so they must outlive the coroutine; vorn_client ensures that
// by blocking until it finishes. The echoed bytes are counted, not compared with what was sent.
vorn_core::rt::Awaitable<bool> vorn_exchange(std::uint16_t port, const tls::TlsConnectParams& params,
                                             const std::vector<std::uint8_t>& data) {
  auto open = vorn_core::net::socket::open_tcp("127.0.0.1", port);  // made before it is awaited (support/co_try.hpp)
  auto plain = co_await std::move(open);
  if (!plain) co_return false;
  auto upgrade = tls::tls_client::handshake(std::move(*plain), params);
  auto s = co_await std::move(upgrade);
  if (!s) co_return false;
  std::vector<std::uint8_t> back(kRound);
  for (std::size_t done = 0; done < kTotal; done += kRound) {
    auto sent = co_await s->write(data);
    // A write may take only part of the data: if 16384 of 65536 bytes went out, the next write
    // starts at offset 16384, until the round is complete.
    while (sent && *sent < data.size()) {
      auto more = co_await s->write(std::span(data).subspan(*sent));
      if (!more) co_return false;
      *sent += *more;
    }
    if (!sent) co_return false;
    std::size_t got = 0;
    while (got < kRound) {
      auto n = co_await s->read_some(std::span(back).subspan(got));
      // A read of zero bytes means the stream ended before the full round came back, which counts
      // as failure just like an error.
      if (!n || *n == 0) co_return false;
      got += *n;
    }
  }
  co_return true;
}

bool vorn_client(vorn_core::rt::Runtime& runtime, std::uint16_t port, const tls::CertificateInput& ca,
                 const std::vector<std::uint8_t>& data) {
  // Holds only the address of `ca`, so the certificate input has to live until block_on returns.
  tls::TlsConnectParams params{.server_host = "localhost", .extra_root_certs = &ca};
  return runtime.block_on(vorn_exchange(port, params, data));
}

// The same exchange written directly against OpenSSL's blocking calls.
bool bare_client(std::uint16_t port, const std::string& ca_file, const std::vector<std::uint8_t>& data) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // From here `ok` gates the handshake and both loops: after a failed step they are skipped, while
  // the cleanup at the end still runs.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_load_verify_dir(ctx, X509_get_default_cert_dir());
  SSL_CTX_load_verify_file(ctx, ca_file.c_str());
  // With SSL_VERIFY_PEER a certificate chain that does not verify makes SSL_connect fail.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL* ssl = SSL_new(ctx);
  // The first call only sends the name to the server (SNI); the second makes verification match it
  // against the certificate. Both are needed since the socket connects by address.
  SSL_set_tlsext_host_name(ssl, "localhost");
  SSL_set1_host(ssl, "localhost");
  SSL_set_fd(ssl, fd);
  ok = ok && SSL_connect(ssl) == 1;
  std::vector<std::uint8_t> back(kRound);
  for (std::size_t done = 0; ok && done < kTotal; done += kRound) {
    std::size_t sent = 0;
    while (ok && sent < kRound) {
      const int n = SSL_write(ssl, data.data() + sent, static_cast<int>(kRound - sent));
      ok = n > 0;
      if (ok) sent += static_cast<std::size_t>(n);
    }
    std::size_t got = 0;
    while (ok && got < kRound) {
      // One SSL_read returns at most one TLS record, 16 KiB of data, so a 64 KiB round takes at
      // least four passes.
      const int n = SSL_read(ssl, back.data() + got, static_cast<int>(kRound - got));
      ok = n > 0;
      if (ok) got += static_cast<std::size_t>(n);
    }
  }
  // SSL_set_fd leaves ownership of the descriptor with the caller, so freeing the SSL object does
  // not close the socket and it is closed separately.
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ::close(fd);
  return ok;
}

void BM_TlsHandshakeEcho1MiB(benchmark::State& state) {
  TlsServer server;
  const auto ca_path = TlsCerts::get().path("ca.pem");
  const tls::CertificateInput ca = tls::CertificateInput::file(ca_path);
  const auto data = payload();
  // Shared by all iterations, so starting the runtime is not part of either client's time.
  vorn_core::rt::Runtime runtime;
  using Clock = std::chrono::steady_clock;
  double vorn_s = 0, bare_s = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (!vorn_client(runtime, server.port(), ca, data)) state.SkipWithError("vorn client failed");
    const auto t1 = Clock::now();
    if (!bare_client(server.port(), ca_path.string(), data)) state.SkipWithError("bare client failed");
    const auto t2 = Clock::now();
    vorn_s += std::chrono::duration<double>(t1 - t0).count();
    bare_s += std::chrono::duration<double>(t2 - t1).count();
    // Only vorn's share is reported as the iteration time, so MinTime counts that alone; the bare
    // client shows up only in the counters.
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  const double n = static_cast<double>(state.iterations());
  // Seconds summed over all iterations become mean milliseconds: 2.4 s over 200 iterations gives
  // 12 ms.
  state.counters["vorn_ms"] = vorn_s / n * 1e3;
  state.counters["bare_ms"] = bare_s / n * 1e3;
  state.counters["ratio"] = bare_s > 0 ? vorn_s / bare_s : 0;
}
BENCHMARK(BM_TlsHandshakeEcho1MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

namespace {
// Building the client configuration alone (no network).
void BM_TlsClientConfiguration(benchmark::State& state) {
  const tls::CertificateInput ca = tls::CertificateInput::file(TlsCerts::get().path("ca.pem"));
  tls::TlsConnectParams params{.server_host = "localhost", .extra_root_certs = &ca};
  vorn_core::rt::Runtime runtime;
  for (auto _ : state) {
    // The connection is built anew from the same parameters on each pass, so loading the trust
    // setup is part of the measured work.
    auto ssl = runtime.block_on(tls::tls_client::client_connection(params));
    benchmark::DoNotOptimize(ssl);
  }
}
BENCHMARK(BM_TlsClientConfiguration)->Unit(benchmark::kMicrosecond);
}  // namespace
