// Fuzz target: the host's splitting of worker output into capped lines, fed in pieces of a size
// taken from the input, must give what splitting the whole text at once gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/line_splitter.h"

namespace {

constexpr const char* kTooLong = "\x01too long";

std::vector<std::string> whole_text_lines(std::string_view text, std::size_t cap) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(line.size());
    lines.emplace_back(line.size() > cap ? std::string_view(kTooLong) : line);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::size_t cap = 1 + data[1] % 32;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::vector<std::string> lines;
  quorvane::plugin::LineSplitter splitter(cap);
  const auto on_line = [&](std::string line) { lines.push_back(std::move(line)); };
  const auto on_too_long = [&] { lines.emplace_back(kTooLong); };
  for (std::size_t at = 0; at < text.size(); at += piece) splitter.feed(text.substr(at, piece), on_line, on_too_long);
  splitter.finish(on_line);
  if (lines != whole_text_lines(text, cap)) std::abort();
  return 0;
}
