// Reading a worker's answer: one line of 100 MB and one of 300 MB cut from 64 KiB pieces by the
// host's line splitter, against the floor of finding the line ends in the same pieces and
// keeping the bytes. Time
// per byte stays flat as the line grows: the splitter looks at every byte once. (It took 6.7 s
// for 100 MB when every read searched the line from its start.)
//   worker_output_bench
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "plugin/line_splitter.h"

namespace {

constexpr std::size_t kPieceBytes = 65536;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bytes of every whole line the splitter hands out.
std::size_t split(std::string_view text) {
  quorvane::plugin::LineSplitter splitter(std::numeric_limits<std::size_t>::max());
  std::size_t bytes = 0;
  const auto on_line = [&](std::string line) { bytes += line.size(); };
  for (std::size_t at = 0; at < text.size(); at += kPieceBytes) {
    splitter.feed(text.substr(at, kPieceBytes), on_line, [] {});
  }
  splitter.finish(on_line);
  return bytes;
}

// The floor, the unavoidable work: the line ends found and the bytes kept in one growing text.
std::size_t find_line_ends(std::string_view text) {
  std::size_t ends = 0;
  std::string kept;
  for (std::size_t at = 0; at < text.size(); at += kPieceBytes) {
    const std::string_view piece = text.substr(at, kPieceBytes);
    kept.append(piece);
    for (const char* p = piece.data();
         (p = static_cast<const char*>(std::memchr(p, '\n', piece.data() + piece.size() - p))); ++p) {
      ++ends;
    }
  }
  return kept.empty() ? 0 : ends;
}

}  // namespace

int main() {
  for (const std::size_t megabytes : {100, 300}) {
    std::string text(megabytes << 20, 'x');
    text.back() = '\n';
    auto start = std::chrono::steady_clock::now();
    const std::size_t bytes = split(text);
    const double split_s = seconds_since(start);
    start = std::chrono::steady_clock::now();
    const std::size_t ends = find_line_ends(text);
    const double floor_s = seconds_since(start);
    std::printf("%zu MB line: splitter %.3f s (%.2f ns/byte, %zu bytes kept), floor %.3f s (%zu line end)\n",
                megabytes, split_s, split_s * 1e9 / static_cast<double>(text.size()), bytes, floor_s, ends);
  }
  return 0;
}
