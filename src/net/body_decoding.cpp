#include "net/body_decoding.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "common/error.h"
#include "common/text.h"

namespace quorvane::net {

namespace {

constexpr int kGzipWindowBits = 16 + MAX_WBITS;  // gzip header and trailer
constexpr int kZlibWindowBits = MAX_WBITS;
constexpr int kRawWindowBits = -MAX_WBITS;
constexpr std::size_t kInflateChunkBytes = 64 * 1024;

// The whole inflated stream, or nullopt when it is damaged, truncated or too large.
std::optional<std::string> inflate_all(std::string_view input, int window_bits) {
  z_stream stream{};
  if (inflateInit2(&stream, window_bits) != Z_OK) return std::nullopt;
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);
  std::string out;
  std::size_t offset = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    // zlib counts in uInt: feed the input in pieces that fit.
    if (stream.avail_in == 0 && offset < input.size()) {
      const std::size_t piece = std::min<std::size_t>(input.size() - offset, 1u << 30);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + offset));
      stream.avail_in = static_cast<uInt>(piece);
      offset += piece;
    }
    const std::size_t before = out.size();
    if (before + kInflateChunkBytes > kMaxDecodedBodyBytes) return std::nullopt;
    out.resize(before + kInflateChunkBytes);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
    stream.avail_out = static_cast<uInt>(kInflateChunkBytes);
    rc = inflate(&stream, Z_NO_FLUSH);
    out.resize(before + kInflateChunkBytes - stream.avail_out);
    if (rc == Z_BUF_ERROR && stream.avail_in == 0 && offset >= input.size()) return std::nullopt;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return std::nullopt;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::string checked;
  checked.reserve(bytes.size());
  append_sanitized_utf8(checked, bytes);
  return checked == bytes;
}

}  // namespace

std::string decompress_body(std::string_view body, std::string_view content_encoding) {
  const std::string encoding = ascii_lower(content_encoding);
  if (encoding == "gzip") {
    if (auto out = inflate_all(body, kGzipWindowBits)) return *std::move(out);
    throw Error("Error -3 while decompressing data: invalid gzip body");
  }
  if (encoding == "deflate") {
    if (auto out = inflate_all(body, kZlibWindowBits)) return *std::move(out);
    if (auto out = inflate_all(body, kRawWindowBits)) return *std::move(out);
    throw Error("Error -3 while decompressing data: invalid deflate body");
  }
  return std::string(body);
}

std::string utf8_or_gbk(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> gbk(ucnv_open("GBK", &status), ucnv_close);
  if (U_FAILURE(status)) throw Error(ErrorKind::kIo, "GBK decoder unavailable");
  // Invalid sequences become U+FFFD (ICU's default substitution for this converter).
  std::u16string wide(bytes.size() + 1, u'\0');
  const int32_t length = ucnv_toUChars(gbk.get(), wide.data(), static_cast<int32_t>(wide.size()),
                                       bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) throw Error("cannot decode the body as GBK");
  std::string out;
  out.reserve(static_cast<std::size_t>(length) * 3);
  for (int32_t i = 0; i < length;) {
    UChar32 cp;
    U16_NEXT(wide.data(), i, length, cp);
    append_utf8(out, static_cast<char32_t>(cp));
  }
  return out;
}

std::string decode_body(std::string_view body, std::string_view content_encoding) {
  return utf8_or_gbk(decompress_body(body, content_encoding));
}

}  // namespace quorvane::net
