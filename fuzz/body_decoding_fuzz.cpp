// Fuzz target: decoding a response body under each Content-Encoding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/error.h"
#include "net/body_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  for (const char* encoding : {"gzip", "deflate", "", "br"}) {
    try {
      quorvane::net::decode_body(body, encoding);
    } catch (const quorvane::Error&) {
    }
  }
  return 0;
}
