// A hash of byte strings under a key drawn at random once per process (SipHash-1-3), for tables
// whose keys come from outside: no one who cannot see the key can choose keys that collide.
#pragma once
#include <cstdint>
#include <string_view>

namespace quorvane {

std::uint64_t keyed_hash(std::string_view bytes);

}  // namespace quorvane
