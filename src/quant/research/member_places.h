// Many keyed writes into one JSON object without a search per write. An ordered object finds a
// key by walking its members, which turns quadratic over grids of many thousand paths.
#pragma once
#include <string>
#include <unordered_map>
#include <utility>

#include "common/json.h"

namespace quorvane::quant::research {

class MemberPlaces {
 public:
  // Indexes the members `object` has now.
  // REQUIRES: `object` is an object, changed only through set() while this index is used.
  explicit MemberPlaces(const Json& object) {
    const Json::object_t::Container& members = object.get_ref<const Json::object_t&>();
    for (std::size_t i = 0; i < members.size(); ++i) place_.try_emplace(members[i].first, i);
  }

  // Sets `key` to `value`: a key already there keeps its place, a new one is appended.
  void set(Json& object, const std::string& key, Json value) {
    Json::object_t::Container& members = object.get_ref<Json::object_t&>();
    const auto [place, added] = place_.try_emplace(key, members.size());
    if (added) {
      members.emplace_back(key, std::move(value));
    } else {
      members[place->second].second = std::move(value);
    }
  }

 private:
  std::unordered_map<std::string, std::size_t> place_;
};

}  // namespace quorvane::quant::research
