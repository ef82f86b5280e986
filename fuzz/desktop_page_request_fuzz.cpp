// Fuzz target: what a page can send to the window's host side — a request path of the page
// scheme, the JSON text of a host call and of a file-dialog request. None may crash or resolve
// outside the root.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "desktop/file_dialog.h"
#include "desktop/host_bridge.h"
#include "desktop/page_scheme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path root = "/root-of-pages";
  if (const auto file = quorvane::desktop::resolve_page_request(root, text)) {
    const auto relative = file->lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") __builtin_trap();
  }
  try {
    quorvane::desktop::read_host_call(text);
  } catch (const std::exception&) {
  }
  try {
    const auto request = quorvane::desktop::read_file_dialog_request(quorvane::parse_json(text));
    if (request.title.size() > 4 * quorvane::desktop::kMaxTitleLength) __builtin_trap();
  } catch (const std::exception&) {
  }
  return 0;
}
