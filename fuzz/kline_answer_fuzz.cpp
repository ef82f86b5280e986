// Fuzz target: the K-line answers of every provider, read as the proxy hands them over.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "net/body_decoding.h"
#include "net/kline_providers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quorvane::net;
  const std::string text = utf8_or_gbk(std::string_view(reinterpret_cast<const char*>(data), size));
  const KlineRequest requests[] = {{"600036", "qfq", ""}, {"000001", "none", "2024-01-03"}};
  for (const KlineProvider& provider : kline_providers()) {
    for (const KlineRequest& request : requests) {
      try {
        provider.read(text, request);
      } catch (const quorvane::Error&) {
      }
    }
  }
  return 0;
}
