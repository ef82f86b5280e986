// The members of one JSON object while it is read: a repeated key keeps its first place and
// takes the last value. Keys are found through a hash index once an object grows past a few
// members, so reading an object costs time in proportion to its keys, however many there are.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"

namespace quorvane {

class JsonMembers {
 public:
  // Adds key with value, or gives an earlier equal key the new value.
  void set(std::string&& key, Json&& value);
  // The members as an object in their order; leaves this list empty for the next object.
  Json take_object();
  // Drops the members of an object whose reading failed.
  void clear();

 private:
  // Below this many members a scan is quicker than the index.
  static constexpr std::size_t kScannedMembers = 16;

  Json* find(const std::string& key, std::uint64_t hash);
  Json* scan(const std::string& key);
  void index_member(std::size_t member, std::uint64_t hash);
  void rebuild_index();

  std::vector<std::pair<std::string, Json>> members_;
  std::vector<std::uint64_t> hashes_;  // of each member's key, once indexed (for rebuilding)
  // Open addressing over the members, at most half full (see json_members.cpp for a slot).
  std::vector<std::uint64_t> slots_;
};

}  // namespace quorvane
