#include "core/src/net/tls/tls_client.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <asio/ip/address.hpp>
#include <asio/ssl/error.hpp>

#include <fmt/format.h>

#include "core/src/io/error.hpp"
#include "support/try.hpp"

namespace vorn_core::net::tls::tls_client {

namespace {

using error::Error;

struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};

// One PEM section as OpenSSL's decoder hands it out; the DER bytes are wiped
// when released (they may be a private key).
struct PemSection {
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long len = 0;
  PemSection() = default;
  PemSection(const PemSection&) = delete;
  PemSection& operator=(const PemSection&) = delete;
  ~PemSection() {
    OPENSSL_free(name);
    OPENSSL_free(header);
    if (data) OPENSSL_clear_free(data, static_cast<std::size_t>(len));
  }
};

enum class PemStep { Section, End, Damaged };

// Reads the next section; End when only text without a section is left.
PemStep next_section(BIO* bio, PemSection& out) {
  if (PEM_read_bio(bio, &out.name, &out.header, &out.data, &out.len) == 1) return PemStep::Section;
  const unsigned long e = ERR_peek_last_error();
  if (ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_NO_START_LINE) {
    ERR_clear_error();
    return PemStep::End;
  }
  return PemStep::Damaged;
}

std::expected<std::unique_ptr<BIO, BioFree>, std::string> memory_bio(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected(std::string("PEM text too large"));
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!bio) return std::unexpected(take_openssl_errors("out of memory"));
  return bio;
}

// Wipes a buffer that held key material before it is released.
struct Wipe {
  std::vector<std::uint8_t>& bytes;
  ~Wipe() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

bool is_dns_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A DNS name as certificates and SNI carry it: labels of letters, digits,
// '-' and '_' (no label starting or ending with '-'), 1 to 63 characters
// each, at most 253 in all, an optional final dot, and a last label that is
// not all digits (that would be a mistyped IPv4 address).
bool is_dns_name(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  std::string_view last;
  while (true) {
    const auto dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      if (!is_dns_label_char(c)) return false;
    }
    last = label;
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && c >= '0' && c <= '9';
  return !all_digits;
}

// The certificates of the system's bundle file (SSL_CERT_FILE, or OpenSSL's
// default file), parsed once per process: they are the built-in roots, fixed
// for the life of the process, and parsing the bundle costs some 20 ms, more
// than a whole handshake on a local network. Each connection's store
// references them; nothing else is shared between connections.
struct SystemBundle {
  std::vector<X509*> certs;
  SystemBundle() {
    const char* env = std::getenv(X509_get_default_cert_file_env());
    X509StorePtr store(X509_STORE_new());
    if (store && X509_STORE_load_file(store.get(), env ? env : X509_get_default_cert_file()) == 1) {
      if (STACK_OF(X509)* all = X509_STORE_get1_all_certs(store.get())) {
        for (int i = 0; i < sk_X509_num(all); ++i) {
          X509* cert = sk_X509_value(all, i);
          if (X509_up_ref(cert) == 1) certs.push_back(cert);
        }
        sk_X509_pop_free(all, X509_free);
      }
    }
    ERR_clear_error();
  }
};

// Never destroyed: the certificates must not be released after OpenSSL's own
// clean-up at exit, whatever order the two run in.
const SystemBundle& system_bundle() {
  static const SystemBundle* bundle = new SystemBundle;
  return *bundle;
}

class CertificateCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "tls certificate"; }
  std::string message(int v) const override {
    return std::string("invalid peer certificate: ") + X509_verify_cert_error_string(v);
  }
};

}  // namespace

std::string take_openssl_errors(std::string_view fallback) {
  std::string text;
  while (const unsigned long e = ERR_get_error()) {
    if (!text.empty()) text += ": ";
    if (const char* reason = ERR_reason_error_string(e)) {
      text += reason;
    } else {
      char buf[256];
      ERR_error_string_n(e, buf, sizeof buf);
      text += buf;
    }
  }
  return text.empty() ? std::string(fallback) : text;
}

error::Result<std::vector<X509Ptr>> certs_from_pem(std::vector<std::uint8_t> pem) {
  // An empty text holds no section: an empty list (OpenSSL refuses a memory
  // buffer over no bytes).
  if (pem.empty()) return std::vector<X509Ptr>{};
  ERR_clear_error();
  auto bio = memory_bio(pem);
  if (!bio) return std::unexpected(Error::tls(bio.error()));
  std::vector<X509Ptr> certs;
  while (true) {
    PemSection section;
    const PemStep step = next_section(bio->get(), section);
    if (step == PemStep::End) break;
    if (step == PemStep::Damaged) return std::unexpected(Error::tls(take_openssl_errors("malformed PEM section")));
    if (std::string_view(section.name) != PEM_STRING_X509) continue;
    const unsigned char* p = section.data;
    X509Ptr cert(d2i_X509(nullptr, &p, section.len));
    if (!cert) return std::unexpected(Error::tls(take_openssl_errors("malformed certificate")));
    certs.push_back(std::move(cert));
  }
  return certs;
}

error::Result<PKeyPtr> private_key_from_pem(std::vector<std::uint8_t> pem) {
  Wipe wipe{pem};
  if (pem.empty()) return std::unexpected(Error::config("no keys found pem file"));
  ERR_clear_error();
  auto bio = memory_bio(pem);
  if (!bio) return std::unexpected(Error::config(bio.error()));
  while (true) {
    PemSection section;
    const PemStep step = next_section(bio->get(), section);
    if (step == PemStep::End) return std::unexpected(Error::config("no keys found pem file"));
    if (step == PemStep::Damaged) {
      return std::unexpected(Error::config(take_openssl_errors("malformed PEM section")));
    }
    const std::string_view name(section.name);
    const unsigned char* p = section.data;
    EVP_PKEY* key = nullptr;
    if (name == PEM_STRING_PKCS8INF) {
      key = d2i_AutoPrivateKey(nullptr, &p, section.len);
    } else if (name == PEM_STRING_RSA) {
      key = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, section.len);
    } else if (name == PEM_STRING_ECPRIVATEKEY) {
      key = d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, section.len);
    } else {
      continue;
    }
    if (!key) return std::unexpected(Error::config(take_openssl_errors("malformed private key")));
    ERR_clear_error();
    return PKeyPtr(key);
  }
}

X509StorePtr certs_from_builtin_roots() {
  X509StorePtr store(X509_STORE_new());
  if (!store) return store;
  // The bundle holds no duplicates, so its certificates go straight into the
  // store's (fresh, unshared) object list and are sorted once;
  // X509_STORE_add_cert would search and re-sort the list for every one.
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.get());
  for (X509* cert : system_bundle().certs) {
    X509_OBJECT* obj = X509_OBJECT_new();
    if (obj == nullptr || X509_OBJECT_set1_X509(obj, cert) != 1 || sk_X509_OBJECT_push(objects, obj) == 0) {
      X509_OBJECT_free(obj);
      return X509StorePtr();
    }
  }
  sk_X509_OBJECT_sort(objects);
  // The directory of the system store is searched only when a chain needs an
  // issuer from it.
  const char* dir = std::getenv(X509_get_default_cert_dir_env());
  X509_STORE_load_path(store.get(), dir ? dir : X509_get_default_cert_dir());
  ERR_clear_error();  // a missing system store leaves it empty
  return store;
}

Verification verification_of(const TlsConnectParams& params) {
  if (params.trust_any_certificate) return Verification::TrustAny;
  if (params.ignore_host_mismatch) return Verification::ChainOnly;
  return Verification::Full;
}

error::Result<ServerName> server_name(std::string_view host) {
  std::string_view inner = host;
  if (inner.size() >= 2 && inner.front() == '[' && inner.back() == ']') inner = inner.substr(1, inner.size() - 2);
  std::error_code ec;
  const auto address = asio::ip::make_address(std::string(inner), ec);
  if (!ec && (inner == host || address.is_v6())) return ServerName{std::string(inner), true};
  if (is_dns_name(host)) return ServerName{std::string(host), false};
  return std::unexpected(Error::tls(fmt::format("invalid server name {}", error::debug_quote(host))));
}

namespace {

// What the inputs of one connection gave before the configuration is built.
struct ClientAuth {
  std::vector<X509Ptr> chain;
  PKeyPtr key;
};

rt::Awaitable<error::Result<std::vector<std::uint8_t>>> read_input(const CertificateInput& input) {
  auto bytes = co_await input.data();
  if (!bytes) co_return std::unexpected(Error(std::move(bytes).error()));
  co_return std::move(*bytes);
}

// Everything after the inputs are read: verification, client certificate,
// server name, the connection object.
error::Result<SslPtr> build_connection(const TlsConnectParams& params, ClientAuth auth,
                                       std::optional<std::vector<std::uint8_t>> extra_roots_pem) {
  ERR_clear_error();
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx || SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1) {
    return std::unexpected(Error::tls(take_openssl_errors("cannot create the TLS configuration")));
  }

  const Verification level = verification_of(params);
  if (level == Verification::TrustAny) {
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  } else {
    X509StorePtr store = certs_from_builtin_roots();
    if (!store) return std::unexpected(Error::tls(take_openssl_errors("cannot create the root store")));
    if (extra_roots_pem) {
      auto certs = certs_from_pem(std::move(*extra_roots_pem));
      if (!certs) {
        ERR_clear_error();
        return std::unexpected(Error::tls(fmt::format("Invalid certificate {}", params.extra_root_certs->display())));
      }
      for (const auto& cert : *certs) {
        if (X509_STORE_add_cert(store.get(), cert.get()) != 1) {
          return std::unexpected(Error::tls(take_openssl_errors("the root store rejected a certificate")));
        }
      }
    }
    SSL_CTX_set_cert_store(ctx.get(), store.release());
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  }

  if (auth.key) {
    if (auth.chain.empty()) {
      return std::unexpected(Error::tls("the client certificate chain holds no certificate"));
    }
    bool ok = SSL_CTX_use_certificate(ctx.get(), auth.chain.front().get()) == 1;
    for (std::size_t i = 1; ok && i < auth.chain.size(); ++i) {
      ok = SSL_CTX_add1_chain_cert(ctx.get(), auth.chain[i].get()) == 1;
    }
    ok = ok && SSL_CTX_use_PrivateKey(ctx.get(), auth.key.get()) == 1 && SSL_CTX_check_private_key(ctx.get()) == 1;
    if (!ok) return std::unexpected(Error::tls(take_openssl_errors("the client key does not fit its certificate")));
  }

  const auto name = TRY(server_name(params.server_host));

  SslPtr ssl(SSL_new(ctx.get()));  // holds its own reference to the configuration
  if (!ssl) return std::unexpected(Error::tls(take_openssl_errors("cannot create the TLS connection")));
  bool ok = true;
  if (!name.is_ip) ok = SSL_set_tlsext_host_name(ssl.get(), name.text.c_str()) == 1;
  if (ok && level == Verification::Full) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
    if (name.is_ip) {
      ok = X509_VERIFY_PARAM_set1_ip_asc(param, name.text.c_str()) == 1;
    } else {
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      ok = X509_VERIFY_PARAM_set1_host(param, name.text.c_str(), name.text.size()) == 1;
    }
  }
  if (!ok) return std::unexpected(Error::tls(take_openssl_errors("cannot set the server name")));
  return ssl;
}

}  // namespace

rt::Awaitable<error::Result<SslPtr>> client_connection(const TlsConnectParams& params) {
  // Client authentication: the pair, or nothing. Checked before any file is read.
  if ((params.client_cert_chain == nullptr) != (params.client_private_key == nullptr)) {
    co_return std::unexpected(Error::config("user auth key and certs must be given together"));
  }
  ClientAuth auth;
  if (params.client_cert_chain) {
    CO_TRY_LET(chain_pem, co_await read_input(*params.client_cert_chain));
    CO_TRY_ASSIGN(auth.chain, certs_from_pem(std::move(chain_pem)));
    CO_TRY_LET(key_pem, co_await read_input(*params.client_private_key));
    CO_TRY_ASSIGN(auth.key, private_key_from_pem(std::move(key_pem)));
  }
  // Trusting any certificate needs no roots: the extra root file is not read.
  std::optional<std::vector<std::uint8_t>> extra_roots_pem;
  if (!params.trust_any_certificate && params.extra_root_certs) {
    CO_TRY_LET(pem, co_await read_input(*params.extra_root_certs));
    extra_roots_pem = std::move(pem);
  }
  co_return build_connection(params, std::move(auth), std::move(extra_roots_pem));
}

const std::error_category& certificate_category() {
  static const CertificateCategory category;
  return category;
}

error::IoError handshake_error(std::error_code ec, SSL* ssl) {
  if (ec.category() == asio::error::get_ssl_category() &&
      ERR_GET_REASON(static_cast<unsigned long>(static_cast<unsigned int>(ec.value()))) ==
          SSL_R_CERTIFICATE_VERIFY_FAILED) {
    const long result = SSL_get_verify_result(ssl);
    if (result != X509_V_OK) return error::IoError(std::error_code(static_cast<int>(result), certificate_category()));
  }
  return stream_error(ec);
}

error::IoError stream_error(std::error_code ec) {
  if (ec == asio::ssl::error::stream_truncated) {
    return error::IoError::with_message(io::error::ErrorKind::UnexpectedEof,
                                        "peer closed connection without sending TLS close_notify");
  }
  return error::IoError(ec);
}

}  // namespace vorn_core::net::tls::tls_client
