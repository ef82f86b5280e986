// The quorvane:// scheme that serves the prepared pages and their assets from the data directory,
// so that relative scripts, styles, links, fetch and XHR all resolve inside it.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace quorvane::desktop {

inline constexpr const char* kPageScheme = "quorvane";
inline constexpr const char* kPageOrigin = "quorvane://app/";

// The file a request path names under root: the path is percent-decoded exactly once; a path
// with a ".." segment, a NUL, a backslash or an encoded "/" names nothing (nullopt).
std::optional<std::filesystem::path> resolve_page_request(const std::filesystem::path& root,
                                                          std::string_view uri_path);

// The address of a file under root ("quorvane://app/<percent-encoded relative path>");
// nullopt when the file lies outside root.
std::optional<std::string> page_address(const std::filesystem::path& root,
                                        const std::filesystem::path& file);

// Whether the web view may load uri: only the pages' own scheme, about:blank, and start_address
// itself (a file URI when the pages could not be prepared). Any other content would get the host
// object's message handlers, so it is refused; web links go to the system browser instead.
bool is_own_page_address(std::string_view uri, std::string_view start_address);

// MIME type by file extension (text types with charset utf-8); application/octet-stream otherwise.
std::string mime_type_for(const std::filesystem::path& file);

// Registers the scheme on context, serving files under root (secure and CORS-enabled, so pages
// may fetch their own assets). root must stay valid while the context lives.
void register_page_scheme(WebKitWebContext* context, const std::filesystem::path& root);

}  // namespace quorvane::desktop
