// The C entry on raw bytes: the first byte picks a macro of the table (or a
// name it does not have), the rest is the input buffer as the Rust side would
// send it. Properties: no crash, the output is what the Rust side can read,
// and an input that decodes encodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "bridge/src/entries/table.hpp"
#include "bridge/src/wire.hpp"
#include "fuzz/support/check.hpp"
#include "fuzz/support/expansion.hpp"
#include "fuzz/support/sandbox.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn_fuzz::support::sandbox::enter();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto table = vorn_macros::entries();
  const std::size_t pick = data[0] % (table.size() + 1);
  const std::string name = pick < table.size() ? std::string(table[pick].name) : "no_such_macro";
  const std::span<const std::uint8_t> input(data + 1, size - 1);

  auto streams = vorn_bridge::wire::decode_input(input);
  if (streams) {
    auto again = vorn_bridge::wire::encode_input(*streams);
    VORN_FUZZ_CHECK(std::equal(again.begin(), again.end(), input.begin(), input.end()),
                    "decoding and encoding again changes the buffer");
    if (!vorn_fuzz::support::sandbox::confined(*streams)) return 0;
  }
  vorn_fuzz::support::expansion::expand_and_check(name, input);
  return 0;
}
