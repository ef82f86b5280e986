#include "common/ids.h"

#include <cstdio>
#include <random>

namespace quorvane {

std::string new_id(std::string_view prefix) {
  thread_local std::mt19937_64 engine{[] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }()};
  std::uint64_t high = engine();
  std::uint64_t low = engine();
  high = (high & ~0xF000ULL) | 0x4000ULL;                  // version 4
  low = (low & ~(0xC0ULL << 56)) | (0x80ULL << 56);       // RFC 4122 variant
  char hex[33];
  std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(high),
                static_cast<unsigned long long>(low));
  return std::string(prefix) + "_" + hex;
}

}  // namespace quorvane
