#pragma once
// Test certificates, generated once per process with the `openssl` command
// into a temporary directory (removed at exit). EC P-256 keys throughout.
//
//   ca.pem / ca.key          the test CA (also a second CA: ca2.pem, for a
//                            two-certificate extra-root file: cas.pem)
//   server.pem / server.key  leaf signed by the CA for localhost, 127.0.0.1, ::1
//   other.pem / other.key    leaf signed by the CA for other.example only
//   self.pem / self.key      self-signed leaf for localhost, 127.0.0.1
//   expired.pem / .key       leaf signed by the CA for localhost, 127.0.0.1, expired
//   client.pem / client.key  client certificate signed by the CA
//   damaged.pem              the CA certificate with its body corrupted
//   key-only.pem             a private key and no certificate
//   empty.pem                text without any PEM section
//   hashed/                  a certificate directory (files named by subject
//                            hash) holding the CA
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/testing/temp_dir.hpp"

namespace vorn_support::testing {

class TlsCerts {
 public:
  // The process-wide set (generated on first use).
  static const TlsCerts& get() {
    static const TlsCerts certs;
    return certs;
  }

  std::filesystem::path path(const std::string& name) const { return dir_.path() / name; }
  std::string text(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  TlsCerts() : dir_("vorn-tls-certs") {
    const auto& d = dir_.path();
    auto in = [&](const std::string& f) { return "'" + (d / f).string() + "'"; };
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";

    ca("ca", "vorn test CA");
    ca("ca2", "vorn second test CA");
    leaf("server", "localhost", "DNS:localhost,IP:127.0.0.1,IP:::1", "serverAuth", "ca", "30");
    leaf("other", "other.example", "DNS:other.example", "serverAuth", "ca", "30");
    leaf("expired", "localhost", "DNS:localhost,IP:127.0.0.1", "serverAuth", "ca", "-1");
    leaf("client", "vorn test client", "DNS:client.example", "clientAuth", "ca", "30");
    run("openssl req -x509" + ec + " -days 30 -subj '/CN=localhost' -keyout " + in("self.key") + " -out " +
        in("self.pem") + " -addext subjectAltName=DNS:localhost,IP:127.0.0.1 >/dev/null 2>&1");

    std::string cas = read("ca.pem") + read("ca2.pem");
    write("cas.pem", cas);
    std::string damaged = read("ca.pem");
    const auto body = damaged.find('\n') + 1;
    for (std::size_t i = body + 10; i < body + 30 && i < damaged.size(); ++i) damaged[i] = '*';
    write("damaged.pem", damaged);
    write("key-only.pem", read("client.key"));
    write("empty.pem", "no sections here\n");
    std::filesystem::create_directories(d / "hashed");
    run("cp " + in("ca.pem") + " \"" + (d / "hashed").string() + "/$(openssl x509 -hash -noout -in " + in("ca.pem") +
        ").0\"");
  }

  void ca(const std::string& name, const std::string& cn) {
    const auto& d = dir_.path();
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj '/CN=" + cn +
        "' -keyout '" + (d / (name + ".key")).string() + "' -out '" + (d / (name + ".pem")).string() +
        "' >/dev/null 2>&1");
  }

  void leaf(const std::string& name, const std::string& cn, const std::string& san, const std::string& eku,
            const std::string& ca_name, const std::string& days) {
    const auto& d = dir_.path();
    auto p = [&](const std::string& f) { return "'" + (d / f).string() + "'"; };
    write(name + ".ext", "subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=" + eku + "\n");
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj '/CN=" + cn + "' -keyout " +
        p(name + ".key") + " -out " + p(name + ".csr") + " >/dev/null 2>&1");
    run("openssl x509 -req -in " + p(name + ".csr") + " -CA " + p(ca_name + ".pem") + " -CAkey " +
        p(ca_name + ".key") + " -CAcreateserial -days " + days + " -extfile " + p(name + ".ext") + " -out " +
        p(name + ".pem") + " >/dev/null 2>&1");
  }

  static void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("certificate fixture failed: " + command);
  }
  std::string read(const std::string& name) const { return text(name); }
  void write(const std::string& name, const std::string& contents) const {
    std::ofstream(path(name), std::ios::binary) << contents;
  }

  TempDir dir_;
};

}  // namespace vorn_support::testing
