/*
 * Maps files below one root folder to addresses of a private scheme and back. page_address encodes
 * a file's relative path into an address; when WebKit requests it, serve_request has
 * resolve_page_request decode it and streams the file with a type chosen by extension.
 * is_own_page_address is the matching test for navigation. Encoding and decoding must stay inverse
 * to each other, or addresses made here would no longer find their files.
 */
#include "desktop/page_scheme.h"

#include <webkit2/webkit2.h>

#include <array>
#include <cctype>
#include <utility>

#include "common/log.h"

namespace quorvane::desktop {

namespace fs = std::filesystem;

namespace {

// Returns -1 for a character that is not a hex digit, which percent_decode uses to detect a
// malformed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes once; nullopt for a malformed escape, an encoded "/" or a NUL.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape needs two characters after the percent sign: "%4" at the end of the text is
    // refused, while "%41" becomes "A".
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char c = static_cast<char>(high * 16 + low);
    // A decoded slash would become a separator and change how the path splits into segments, and a
    // NUL would cut the name short in C file calls.
    if (c == '/' || c == '\0') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

// The slash is included although it is reserved in URIs, so the separators of a relative path
// survive encoding.
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

// Works byte by byte, so a UTF-8 character becomes several escapes: "中" is E4 B8 AD and gives
// "%E4%B8%AD". A literal percent sign becomes "%25", which a single decoding restores. The bytes
// are read as unsigned so that the shift yields an index from 0 to 15.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Suffixes must be lower case and include the dot, since mime_type_for compares them with a
// lowered extension.
constexpr std::array<std::pair<const char*, const char*>, 16> kMimeTypes{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".ico", "image/x-icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
}};

// WebKit copies the error it is given, so the local one is freed here.
void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s",
                              webkit_uri_scheme_request_get_uri(request));
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve_request(WebKitURISchemeRequest* request, gpointer root_pointer) {
  const auto& root = *static_cast<const fs::path*>(root_pointer);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const auto file = resolve_page_request(root, path ? path : "");
  std::error_code ec;
  // Refused paths, missing files and directories get the same answer, so a folder address never
  // produces a listing.
  if (!file || !fs::is_regular_file(*file, ec)) {
    finish_not_found(request);
    return;
  }
  GFile* gfile = g_file_new_for_path(file->c_str());
  GError* error = nullptr;
  GFileInputStream* stream = g_file_read(gfile, nullptr, &error);
  g_object_unref(gfile);
  if (stream == nullptr) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The size only tells WebKit how much to expect; -1 means unknown, so a failed size query does
  // not stop the response. The response keeps its own reference to the stream, which allows both
  // local references to be released below.
  const auto size = fs::file_size(*file, ec);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(
      G_INPUT_STREAM(stream), ec ? -1 : static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, mime_type_for(*file).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

// Splitting happens after decoding, so "%2e%2e" is recognised as ".." as well. Empty and "."
// segments are dropped: "/a/./b//c.js" becomes a/b/c.js under root. Dropping the leading empty
// segment also keeps the relative path from becoming absolute, which would replace root in the
// final join. A bare "/" leaves nothing and yields nullopt.
std::optional<fs::path> resolve_page_request(const fs::path& root, std::string_view uri_path) {
  const auto decoded = percent_decode(uri_path);
  if (!decoded || decoded->find('\\') != std::string::npos) return std::nullopt;
  fs::path relative;
  std::size_t start = 0;
  // The loop includes start == size so that a last empty segment is handled; the next start is
  // then size + 1, which ends it.
  while (start <= decoded->size()) {
    std::size_t end = decoded->find('/', start);
    if (end == std::string::npos) end = decoded->size();
    const std::string_view segment(decoded->data() + start, end - start);
    if (segment == "..") return std::nullopt;
    if (!segment.empty() && segment != ".") relative /= std::string(segment);
    start = end + 1;
  }
  if (relative.empty()) return std::nullopt;
  return root / relative;
}

std::optional<std::string> page_address(const fs::path& root, const fs::path& file) {
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(root, ec);
  const fs::path target = fs::weakly_canonical(file, ec);
  if (ec) return std::nullopt;
  // Both paths are canonical here, so a purely textual comparison is enough. With base /d, the
  // file /d/a b.html gives "a b.html" and the address ends in "a%20b.html"; /x/y gives "../x/y",
  // whose first part marks it as outside.
  const fs::path relative = target.lexically_relative(base);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  return std::string(kPageOrigin) + percent_encode(relative.generic_string());
}

// The origin ends in a slash, so a longer host name such as "application" does not match its
// prefix. The start address must match in full: another file in the same folder is not accepted.
bool is_own_page_address(std::string_view uri, std::string_view start_address) {
  const std::string_view own = kPageOrigin;
  return uri.substr(0, own.size()) == own || uri == "about:blank" || uri == start_address;
}

std::string mime_type_for(const fs::path& file) {
  std::string extension = file.extension().string();
  // The cast to unsigned char is required because std::tolower is undefined for negative values.
  // Lowering makes "A.HTML" match the table.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [suffix, type] : kMimeTypes) {
    if (extension == suffix) return type;
  }
  return "application/octet-stream";
}

// WebKit stores only the address of root and passes it to serve_request on each request; the null
// destroy callback means that nothing frees it. The const_cast merely fits the gpointer parameter,
// as serve_request reads it as const again.
void register_page_scheme(WebKitWebContext* context, const fs::path& root) {
  webkit_web_context_register_uri_scheme(context, kPageScheme, serve_request,
                                         const_cast<fs::path*>(&root), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace quorvane::desktop
