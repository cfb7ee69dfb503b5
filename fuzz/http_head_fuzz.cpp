// libFuzzer entry: see harness/HttpHeadHarness.h for what is driven and checked.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "harness/HttpHeadHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RunHttpHead(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
