#include "common/keyed_hash.h"

#include <random>

namespace quorvane {
namespace {

struct HashKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

HashKey random_key() {
  std::random_device source;
  const auto draw = [&source] {
    return (static_cast<std::uint64_t>(source()) << 32) ^ static_cast<std::uint64_t>(source());
  };
  HashKey key;
  key.k0 = draw();
  key.k1 = draw();
  return key;
}

constexpr std::uint64_t rotate(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1; v1 = rotate(v1, 13); v1 ^= v0; v0 = rotate(v0, 32);
    v2 += v3; v3 = rotate(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotate(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotate(v1, 17); v1 ^= v2; v2 = rotate(v2, 32);
  }

  void absorb(std::uint64_t word) {
    v3 ^= word;
    round();
    v0 ^= word;
  }
};

// Eight bytes read as a little-endian word, whatever the machine's order.
std::uint64_t little_endian_word(const unsigned char* bytes, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) word |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return word;
}

}  // namespace

std::uint64_t keyed_hash(std::string_view bytes) {
  static const HashKey key = random_key();
  SipState state{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
                 key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t whole_words = bytes.size() / 8;
  for (std::size_t i = 0; i < whole_words; ++i) state.absorb(little_endian_word(data + 8 * i, 8));
  const std::size_t tail = bytes.size() % 8;
  state.absorb(little_endian_word(data + 8 * whole_words, tail) |
               (static_cast<std::uint64_t>(bytes.size() & 0xFF) << 56));
  state.v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) state.round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

}  // namespace quorvane
