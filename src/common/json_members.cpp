#include "common/json_members.h"

#include "common/error.h"
#include "common/keyed_hash.h"

namespace quorvane {

void JsonMembers::set(std::string&& key, Json&& value) {
  const bool indexed = members_.size() >= kScannedMembers;
  const std::uint64_t hash = indexed ? keyed_hash(key) : 0;
  Json* existing = indexed ? find(key, hash) : scan(key);
  if (existing != nullptr) {
    *existing = std::move(value);
    return;
  }
  members_.emplace_back(std::move(key), std::move(value));
  if (indexed) {
    hashes_.push_back(hash);
    if (2 * members_.size() > slots_.size()) {
      rebuild_index();
    } else {
      index_member(members_.size() - 1, hash);
    }
  } else if (members_.size() == kScannedMembers) {
    for (const auto& member : members_) hashes_.push_back(keyed_hash(member.first));
    rebuild_index();
  }
}

Json JsonMembers::take_object() {
  Json object = Json::object();
  auto& map = object.get_ref<Json::object_t&>();
  map.reserve(members_.size());
  for (auto& member : members_) map.emplace_back(std::move(member.first), std::move(member.second));
  clear();
  return object;
}

Json* JsonMembers::scan(const std::string& key) {
  for (auto& member : members_) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

namespace {

// A slot holds the high half of the key's hash above the member number + 1, so that a probe
// compares keys only when their hashes agree; 0 marks a free slot.
constexpr int kTagShift = 32;
constexpr std::uint64_t kMemberMask = 0xFFFFFFFFULL;

std::uint64_t tag_of(std::uint64_t hash) { return hash >> kTagShift; }

}  // namespace

Json* JsonMembers::find(const std::string& key, std::uint64_t hash) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t entry = slots_[slot];
    if (entry == 0) return nullptr;
    if ((entry >> kTagShift) != tag_of(hash)) continue;
    auto& member = members_[(entry & kMemberMask) - 1];
    if (member.first == key) return &member.second;
  }
}

void JsonMembers::index_member(std::size_t member, std::uint64_t hash) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = (tag_of(hash) << kTagShift) | static_cast<std::uint64_t>(member + 1);
}

void JsonMembers::rebuild_index() {
  // Members are numbered in 32 bits; a text of 4 billion keys is beyond any input we accept.
  if (members_.size() >= kMemberMask / 2) throw Error("Too many keys in one object");
  std::size_t capacity = 4 * kScannedMembers;
  while (capacity < 4 * members_.size()) capacity *= 2;  // a quarter full, rebuilt at a half
  slots_.assign(capacity, 0);
  for (std::size_t member = 0; member < members_.size(); ++member) index_member(member, hashes_[member]);
}

void JsonMembers::clear() {
  members_.clear();
  hashes_.clear();
  slots_.clear();
}

}  // namespace quorvane
