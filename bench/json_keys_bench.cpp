// Reading one object of many keys, against a floor that reads the same keys and values as a flat
// list: the same strings, numbers and containers, but no key is looked up.
//   json_keys_bench [keys] [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/json.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultKeys = 300000;
constexpr int kDefaultRepetitions = 5;

// {"k0":0,"k1":1,...}, or ["k0",0,"k1",1,...] for the floor.
std::string keyed_text(int keys, bool as_object) {
  std::string text(1, as_object ? '{' : '[');
  for (int i = 0; i < keys; ++i) {
    if (i > 0) text += ',';
    text += "\"k" + std::to_string(i) + "\"";
    text += as_object ? ':' : ',';
    text += std::to_string(i);
  }
  text += as_object ? '}' : ']';
  return text;
}

double median_milliseconds(const std::string& text, int repetitions, std::size_t expected_size) {
  std::vector<double> samples;
  for (int i = 0; i < repetitions; ++i) {
    const Clock::time_point start = Clock::now();
    const quorvane::Json value = quorvane::parse_json(text);
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (value.size() != expected_size) {
      std::fprintf(stderr, "read %zu values, expected %zu\n", value.size(), expected_size);
      std::exit(1);
    }
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : kDefaultKeys;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : kDefaultRepetitions;
  if (keys <= 0 || repetitions <= 0) {
    std::fprintf(stderr, "usage: json_keys_bench [keys] [repetitions]\n");
    return 2;
  }
  const std::string object = keyed_text(keys, true);
  const std::string floor = keyed_text(keys, false);
  const double object_ms = median_milliseconds(object, repetitions, static_cast<std::size_t>(keys));
  const double floor_ms = median_milliseconds(floor, repetitions, 2 * static_cast<std::size_t>(keys));
  std::printf("object of %d keys (%zu bytes)   median %8.1f ms\n", keys, object.size(), object_ms);
  std::printf("floor: same keys as a list         median %8.1f ms   (object/floor %.2f)\n", floor_ms,
              object_ms / floor_ms);
  return 0;
}
