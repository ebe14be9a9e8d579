#include "macros-core/src/query/data.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>

#include "core/src/error.hpp"
#include "core/src/ext/utf8.hpp"
#include "core/src/fs.hpp"
#include "core/src/migrate/source.hpp"
#include "support/try.hpp"

namespace vorn_macros_core::query::data {

constinit vorn_support::Lazy<vorn_support::Mutex<OfflineDataMap>> OFFLINE_DATA_CACHE;

namespace {

namespace fs = std::filesystem;
namespace json = vorn_core::json;
using vorn_core::error::io_error_debug;

constexpr std::string_view FIELDS[] = {"db_name", "query", "describe", "hash"};

// The first of the four members written twice in the top-level object, if
// any. The generic value keeps only the last occurrence of a key, so this
// looks at the text itself (already known to be valid JSON of bounded depth).
std::optional<std::string> repeated_member(std::string_view text) {
  struct Sax : nlohmann::json_sax<json::Value> {
    std::size_t depth = 0;
    bool top_is_object = false;
    std::set<std::string, std::less<>> seen;
    std::optional<std::string> repeated;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
      if (depth == 0) top_is_object = true;
      ++depth;
      return true;
    }
    bool end_object() override {
      --depth;
      return true;
    }
    bool start_array(std::size_t) override {
      ++depth;
      return true;
    }
    bool end_array() override {
      --depth;
      return true;
    }
    bool key(string_t& k) override {
      if (depth != 1 || !top_is_object) return true;
      for (std::string_view f : FIELDS) {
        if (k == f && !seen.insert(k).second) {
          repeated = k;
          return false;  // stop: reported by the caller
        }
      }
      return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
  } sax;
  json::Value::sax_parse(text.begin(), text.end(), &sax);
  return sax.repeated;
}

// SHA-256 (FIPS 180-4) of a statement, computed here rather than through the
// crypto library: a compiler process checking a crate of query calls would
// otherwise set the library up (configuration, providers, the digest's
// lookup) for these hashes alone, which costs more than hashing every
// statement of the crate. The tests hold it to the crypto library's digest.
constexpr std::uint32_t SHA256_K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t sha256_rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// One 64-byte block into the state.
void sha256_compress(std::uint32_t (&h)[8], const std::uint8_t* block) {
  std::uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
           (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = sha256_rotr(w[i - 15], 7) ^ sha256_rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = sha256_rotr(w[i - 2], 17) ^ sha256_rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t s1 = sha256_rotr(e, 6) ^ sha256_rotr(e, 11) ^ sha256_rotr(e, 25);
    const std::uint32_t t1 = k + s1 + ((e & f) ^ (~e & g)) + SHA256_K[i] + w[i];
    const std::uint32_t s0 = sha256_rotr(a, 2) ^ sha256_rotr(a, 13) ^ sha256_rotr(a, 22);
    const std::uint32_t t2 = s0 + ((a & b) ^ (a & c) ^ (b & c));
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += k;
}

std::array<std::uint8_t, 32> statement_sha256(std::string_view data) {
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
  std::size_t left = data.size();
  for (; left >= 64; left -= 64, p += 64) sha256_compress(h, p);

  // The rest, the 0x80 marker, zeros, and the length in bits (big-endian)
  // in the last eight bytes: one block, or two when the rest leaves fewer
  // than nine bytes.
  std::uint8_t tail[128] = {};
  if (left > 0) std::memcpy(tail, p, left);
  tail[left] = 0x80;
  const std::size_t tail_size = left < 56 ? 64 : 128;
  const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  for (int i = 0; i < 8; ++i) tail[tail_size - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  sha256_compress(h, tail);
  if (tail_size == 128) sha256_compress(h, tail + 64);

  std::array<std::uint8_t, 32> out{};
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = static_cast<std::uint8_t>(h[i] >> 24);
    out[4 * i + 1] = static_cast<std::uint8_t>(h[i] >> 16);
    out[4 * i + 2] = static_cast<std::uint8_t>(h[i] >> 8);
    out[4 * i + 3] = static_cast<std::uint8_t>(h[i]);
  }
  return out;
}

std::string debug_path(const fs::path& p) { return vorn_core::ext::utf8::debug_quote(p.native()); }

bool write_all(int fd, std::string_view bytes, std::error_code& ec) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ec.assign(errno, std::system_category());
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string hash_string(std::string_view data) {
  static constexpr char digits[] = "0123456789abcdef";
  const auto d = statement_sha256(data);
  std::string out(64, '\0');
  for (std::size_t i = 0; i < d.size(); ++i) {
    out[2 * i] = digits[d[i] >> 4];
    out[2 * i + 1] = digits[d[i] & 0x0f];
  }
  return out;
}

std::string cache_file_name(std::string_view hash) { return "query-" + std::string(hash) + ".json"; }

json::Result<DynQueryData> DynQueryData::from_json_text(std::string_view text) {
  if (auto data = read_direct(text)) return std::move(*data);
  return read_value(text);
}

std::optional<DynQueryData> DynQueryData::read_direct(std::string_view text) {
  json::Reader reader(text);
  if (!reader.begin_object()) return std::nullopt;
  DynQueryData data;
  unsigned seen = 0;
  std::string_view key;
  std::string scratch;
  while (reader.next_member(key, scratch)) {
    std::size_t i = 0;
    while (i < 4 && key != FIELDS[i]) ++i;
    if (i == 4) {
      if (!reader.skip_value()) return std::nullopt;
      continue;
    }
    // A repeated member is refused; read_value says which.
    if ((seen & (1u << i)) != 0) return std::nullopt;
    seen |= 1u << i;
    if (i == 2) {
      std::string_view describe;
      if (!reader.skip_value(&describe)) return std::nullopt;
      data.describe = DescribeJson::from_text(describe);
    } else if (!reader.read_string(i == 0 ? data.db_name : i == 1 ? data.query : data.hash)) {
      return std::nullopt;
    }
  }
  if (!reader.ok() || !reader.finish() || seen != 0xF) return std::nullopt;
  return data;
}

json::Result<DynQueryData> DynQueryData::read_value(std::string_view text) {
  const json::Value value = TRY(json::parse(text));
  if (auto repeated = repeated_member(text)) return std::unexpected(json::Error("duplicate field `" + *repeated + "`"));

  DynQueryData data;
  const auto present = TRY(json::read_record(value, json::RecordShape{"DynQueryData", FIELDS, 4},
                                             [&](std::size_t i, const json::Value& f) -> json::Result<void> {
                                               if (i == 2) {
                                                 data.describe = f;
                                                 return {};
                                               }
                                               (i == 0 ? data.db_name : i == 1 ? data.query : data.hash) =
                                                   TRY(json::read_string(f));
                                               return {};
                                             }));
  for (std::size_t i = 0; i < 4; ++i)
    if (!present[i]) return std::unexpected(json::Error::missing_field(FIELDS[i]));
  return data;
}

Result<DynQueryData> DynQueryData::from_data_file(const fs::path& path, std::string_view sql) {
  auto cache = OFFLINE_DATA_CACHE->lock();
  // An earlier call stopped with a fatal condition while holding the lock:
  // trust nothing it may have left.
  if (cache.found_failed()) cache->clear();

  const std::string key = path.native();
  if (auto it = cache->find(key); it != cache->end()) {
    if (it->second.query != sql) return std::unexpected(Error::message("hash collision for saved query data"));
    return it->second;
  }

  auto text = vorn_core::fs::read_to_string_blocking(path);
  if (!text) {
    return std::unexpected(Error::message("failed to read saved query path " +
                                          vorn_core::migrate::source::display_path(path) + ": " +
                                          text.error().display()));
  }
  if (!vorn_core::ext::utf8::is_valid(*text)) {
    return std::unexpected(Error::message("failed to read saved query path " +
                                          vorn_core::migrate::source::display_path(path) +
                                          ": stream did not contain valid UTF-8"));
  }
  auto data = from_json_text(*text);
  if (!data) return std::unexpected(Error::message(data.error().message()));
  if (data->query != sql) return std::unexpected(Error::message("hash collision for saved query data"));
  cache->emplace(key, *data);
  return std::move(*data);
}

Result<void> write_cache_file(const fs::path& dir, std::string_view hash, const json::Result<std::string>& text) {
  const fs::path path = dir / cache_file_name(hash);

  if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EACCES && errno != EPERM) {
    const std::error_code ec(errno, std::system_category());
    return std::unexpected(Error::message("failed to delete " + debug_path(path) + ": " + io_error_debug(ec)));
  }

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Another compiler created it since: its file is whole once it is done.
    if (errno == EEXIST) return {};
    const std::error_code ec(errno, std::system_category());
    return std::unexpected(
        Error::message("failed to exclusively create " + debug_path(path) + ": " + io_error_debug(ec)));
  }

  // What this call created and then failed to fill is removed again (unless
  // the path names some other file by now), so no torn file stays behind.
  auto fail = [&](std::string message) -> Result<void> {
    struct stat ours {}, now {};
    if (::fstat(fd, &ours) == 0 && ::stat(path.c_str(), &now) == 0 && ours.st_dev == now.st_dev &&
        ours.st_ino == now.st_ino) {
      ::unlink(path.c_str());
    }
    ::close(fd);
    return std::unexpected(Error::message(std::move(message)));
  };

  if (!text) return fail("failed to serialize query data: " + text.error().debug());
  std::error_code ec;
  if (!write_all(fd, *text, ec)) return fail("failed to write query data to file: " + io_error_debug(ec));
  if (!write_all(fd, "\n", ec)) return fail("failed to append a newline to file: " + io_error_debug(ec));
  ::close(fd);
  return {};
}

}  // namespace vorn_macros_core::query::data
