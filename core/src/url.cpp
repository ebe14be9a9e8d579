#include "core/src/url.hpp"

#include <uriparser/Uri.h>

#include <charconv>
#include <memory>

#include "core/src/ext/utf8.hpp"

namespace vorn_core::url {

namespace {

std::string range_text(const UriTextRangeA& range) {
  if (range.first == nullptr || range.afterLast == nullptr || range.afterLast < range.first) return {};
  return std::string(range.first, range.afterLast);
}

bool has_range(const UriTextRangeA& range) { return range.first != nullptr; }


struct UriDeleter {
  void operator()(UriUriA* uri) const {
    uriFreeUriMembersA(uri);
    delete uri;
  }
};

struct QueryListDeleter {
  void operator()(UriQueryListA* list) const { uriFreeQueryListA(list); }
};

}  // namespace

// Decodes in place on a copy; the end pointer uriparser returns keeps decoded NULs.
std::string percent_decode(std::string_view text) {
  std::string buf(text);
  buf.push_back('\0');
  const char* end = uriUnescapeInPlaceExA(buf.data(), URI_FALSE, URI_BR_DONT_TOUCH);
  buf.resize(static_cast<std::size_t>(end - buf.data()));
  return buf;
}

std::expected<Url, std::string> Url::parse(std::string_view text) {
  std::unique_ptr<UriUriA, UriDeleter> uri(new UriUriA{});
  const char* error_pos = nullptr;
  const int rc = uriParseSingleUriExA(uri.get(), text.data(), text.data() + text.size(), &error_pos);
  if (rc == URI_ERROR_SYNTAX) {
    const auto at = error_pos && error_pos >= text.data() ? static_cast<std::size_t>(error_pos - text.data()) : 0;
    return std::unexpected("invalid URL syntax at byte " + std::to_string(at));
  }
  if (rc != URI_SUCCESS) return std::unexpected("invalid URL (error " + std::to_string(rc) + ")");

  Url url;
  if (!has_range(uri->scheme)) return std::unexpected(std::string("relative URL without a base"));
  url.scheme_ = range_text(uri->scheme);

  if (has_range(uri->hostText)) {
    std::string host = range_text(uri->hostText);
    if (!host.empty()) url.host_ = std::move(host);
  }
  if (has_range(uri->portText)) {
    const std::string port = range_text(uri->portText);
    if (!port.empty()) {  // "host:" names no port
      unsigned value = 0;
      const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
      if (ec != std::errc() || end != port.data() + port.size() || value > 65535) {
        return std::unexpected(std::string("invalid port number"));
      }
      url.port_ = static_cast<std::uint16_t>(value);
    }
  }
  if (has_range(uri->userInfo)) {
    const std::string info = range_text(uri->userInfo);
    const auto colon = info.find(':');
    url.username_ = info.substr(0, colon);
    if (colon != std::string::npos) url.password_ = info.substr(colon + 1);
  }
  if (uri->absolutePath || has_range(uri->hostText)) {
    for (const UriPathSegmentA* seg = uri->pathHead; seg != nullptr; seg = seg->next) {
      url.path_ += '/';
      url.path_ += range_text(seg->text);
    }
  } else {
    // A path without a leading slash ("mysql:db"): segments joined as written.
    for (const UriPathSegmentA* seg = uri->pathHead; seg != nullptr; seg = seg->next) {
      if (seg != uri->pathHead) url.path_ += '/';
      url.path_ += range_text(seg->text);
    }
  }
  if (has_range(uri->query)) url.query_ = range_text(uri->query);
  return url;
}

std::expected<std::vector<std::pair<std::string, std::string>>, std::string> Url::query_pairs() const {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!query_ || query_->empty()) return pairs;
  // uriparser hands back each decoded key and value NUL-terminated, so a
  // decoded NUL would silently cut it short (and "sslmode%00x" would read as
  // "sslmode"); refuse it instead.
  if (query_->find("%00") != std::string::npos) {
    return std::unexpected(std::string("the URL's query holds a percent-encoded NUL byte"));
  }
  UriQueryListA* raw = nullptr;
  int count = 0;
  const int rc = uriDissectQueryMallocExA(&raw, &count, query_->data(), query_->data() + query_->size(), URI_TRUE,
                                          URI_BR_DONT_TOUCH);
  std::unique_ptr<UriQueryListA, QueryListDeleter> list(raw);
  if (rc != URI_SUCCESS) return std::unexpected("invalid URL query (error " + std::to_string(rc) + ")");
  pairs.reserve(static_cast<std::size_t>(count));
  for (const UriQueryListA* item = list.get(); item != nullptr; item = item->next) {
    pairs.emplace_back(ext::utf8::lossy(item->key ? item->key : ""), ext::utf8::lossy(item->value ? item->value : ""));
  }
  return pairs;
}

}  // namespace vorn_core::url
