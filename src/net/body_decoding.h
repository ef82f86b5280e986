// Decoding HTTP bodies: gzip and deflate (zlib stream, else raw), then UTF-8 else GBK.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::net {

// A decompressed body longer than this fails: a small hostile body cannot take all memory.
inline constexpr std::size_t kMaxDecodedBodyBytes = 256u * 1024u * 1024u;

// Content-Encoding (compared in lower case): "gzip" gunzips, "deflate" inflates a zlib stream
// and, when that fails, a raw deflate stream; anything else leaves the bytes. Throws Error
// (kInvalidInput) when the body does not decompress.
std::string decompress_body(std::string_view body, std::string_view content_encoding);

// The bytes as UTF-8 text: unchanged when valid UTF-8, else decoded as GBK with every invalid
// sequence replaced by U+FFFD.
std::string utf8_or_gbk(std::string_view bytes);

// Both steps: the text of a response body.
std::string decode_body(std::string_view body, std::string_view content_encoding);

}  // namespace quorvane::net
