/*
 * Translates the connect options into the parameters of one TLS handshake, which maybe_upgrade
 * requests only after ruling out plain connections.
 */
#include "mysql/src/connection/tls.hpp"

namespace vorn_mysql::connection::tls {

vorn_core::net::tls::TlsConnectParams tls_params(const options::MySqlConnectOptions& options) {
  using options::MySqlSslMode;
  const MySqlSslMode mode = options.ssl_mode();
  vorn_core::net::tls::TlsConnectParams params;
  params.server_host = options.host();
  // These pointers reach into the options' own optionals, so the options must outlive the
  // handshake; null means not set.
  params.extra_root_certs = options.ssl_ca() ? &*options.ssl_ca() : nullptr;
  params.client_cert_chain = options.ssl_client_cert() ? &*options.ssl_client_cert() : nullptr;
  params.client_private_key = options.ssl_client_key() ? &*options.ssl_client_key() : nullptr;
  params.trust_any_certificate = mode == MySqlSslMode::Preferred || mode == MySqlSslMode::Required;
  // VerifyCa gives false above and true here: chain checked, host name not.
  params.ignore_host_mismatch = mode != MySqlSslMode::VerifyIdentity;
  return params;
}

}  // namespace vorn_mysql::connection::tls
