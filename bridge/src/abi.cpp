#include "bridge/src/abi.hpp"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "bridge/src/wire.hpp"
#include "support/fatal.hpp"

namespace vorn_bridge::abi {

namespace {

std::vector<std::uint8_t> expand_or_throw(std::string_view macro,
                                          std::span<const std::uint8_t> input, TableFn table) {
  const vorn_macros::Entry* entry = vorn_macros::find_entry(table(), macro);
  if (entry == nullptr || entry->run == nullptr) {
    vorn_support::fatal("vorn-macros: no macro named `" + std::string(macro) + "`");
  }
  auto streams = wire::decode_input(input);
  if (!streams) vorn_support::fatal("vorn-macros: " + streams.error().message);
  if (entry->text != nullptr) {
    if (auto text = entry->text(std::span<const rust_syntax::token::TokenStream>(*streams))) {
      return wire::encode_text_output(*text);
    }
  }
  rust_syntax::token::TokenStream result = entry->run(std::span<const rust_syntax::token::TokenStream>(*streams));
  return wire::encode_tokens_output(result);
}

}  // namespace

std::string out_of_memory_message(std::string_view macro) {
  return "out of memory while expanding `" + std::string(macro) + "`";
}

bool expand(std::string_view macro, std::span<const std::uint8_t> input, TableFn table,
            std::vector<std::uint8_t>& output) noexcept {
  try {
    try {
      output = expand_or_throw(macro, input, table);
    } catch (const vorn_support::Fatal& e) {
      output = wire::encode_fatal_output(e.what());
    } catch (const std::bad_alloc&) {
      // Its what() is the bare "std::bad_alloc": say what ran out. Most of
      // what the expansion held is released by now, so the message fits.
      output = wire::encode_fatal_output(out_of_memory_message(macro));
    } catch (const std::exception& e) {
      output = wire::encode_fatal_output(e.what());
    } catch (...) {
      output = wire::encode_fatal_output(internal_error_message);
    }
    return true;
  } catch (...) {
    // Encoding the message itself failed (out of memory).
    return false;
  }
}

}  // namespace vorn_bridge::abi

extern "C" int vorn_expand(const char* macro, std::size_t macro_len, const std::uint8_t* input,
                           std::size_t input_len, std::uint8_t** output,
                           std::size_t* output_len) noexcept {
  if (output == nullptr || output_len == nullptr) return 2;
  *output = nullptr;
  *output_len = 0;
  // A null pointer with a length would be read from; treat it as empty, which
  // is then reported as an unknown macro or a truncated buffer.
  std::string_view name = macro != nullptr ? std::string_view(macro, macro_len) : std::string_view();
  std::span<const std::uint8_t> bytes =
      input != nullptr ? std::span<const std::uint8_t>(input, input_len)
                       : std::span<const std::uint8_t>();

  std::vector<std::uint8_t> buffer;
  if (!vorn_bridge::abi::expand(name, bytes, &vorn_macros::entries, buffer)) return 1;

  // malloc'd so that vorn_free can release it without knowing how it was built.
  auto* out = static_cast<std::uint8_t*>(std::malloc(buffer.empty() ? 1 : buffer.size()));
  if (out == nullptr) return 1;
  if (!buffer.empty()) std::memcpy(out, buffer.data(), buffer.size());
  *output = out;
  *output_len = buffer.size();
  return 0;
}

extern "C" void vorn_free(std::uint8_t* output, std::size_t /*output_len*/) noexcept {
  std::free(output);
}
