#include "quant/research/strategy_parameters.h"

#include <optional>
#include <string>
#include <string_view>

#include "quant/research/member_places.h"
#include "quant/strategy/strategy_document.h"

namespace quorvane::quant::research {

namespace {

inline constexpr std::string_view kRiskPrefix = "risk.";
inline constexpr std::string_view kParametersPrefix = "parameters.";
inline constexpr const char* kVolumeRatio = "volume_ratio_20";

Json& object_member(Json& document, const char* key) {
  Json& member = document[key];
  if (!member.is_object()) member = Json::object();
  return member;
}

bool is_volume_ratio_gt(const Json& condition) {
  if (!condition.is_object()) return false;
  auto it = condition.find("gt");
  return it != condition.end() && it->is_array() && !it->empty() && (*it)[0] == kVolumeRatio;
}

bool replace_in_list(Json& group, const char* list_key, const Json& value) {
  auto list = group.find(list_key);
  if (list == group.end() || !list->is_array()) return false;
  for (Json& condition : *list) {
    if (is_volume_ratio_gt(condition)) {
      condition["gt"] = Json::array({kVolumeRatio, value});
      return true;
    }
  }
  return false;
}

// Applies parameter paths to a strategy document, in order. The risk and parameters objects may
// receive many thousand paths, so their keys are indexed once.
class PathWriter {
 public:
  explicit PathWriter(Json& document) : document_(document) {}

  void apply(const std::string& path, const Json& value) {
    if (path == kEntryVolumePath) {
      set_entry_volume_threshold(document_, value);
    } else if (path.starts_with(kRiskPrefix)) {
      set(risk_, "risk", path.substr(kRiskPrefix.size()), value);
    } else if (path.starts_with(kParametersPrefix)) {
      set(parameters_, "parameters", path.substr(kParametersPrefix.size()), value);
    } else {
      set(parameters_, "parameters", path, value);
    }
  }

 private:
  void set(std::optional<MemberPlaces>& places, const char* key, const std::string& member,
           const Json& value) {
    Json& object = object_member(document_, key);
    if (!places) places.emplace(object);
    places->set(object, member, value);
  }

  Json& document_;
  std::optional<MemberPlaces> risk_;
  std::optional<MemberPlaces> parameters_;
};

}  // namespace

void set_entry_volume_threshold(Json& document, const Json& value) {
  Json& group = document["entry"];
  if (!group.is_object()) group = Json{{"all", Json::array()}};
  if (replace_in_list(group, "all", value) || replace_in_list(group, "any", value)) return;
  Json condition = Json{{"gt", Json::array({kVolumeRatio, value})}};
  auto any = group.find("any");
  if (!group.contains("all") && any != group.end() && any->is_array()) {
    // An all list beside the any list would replace it; keep the any list as one condition.
    group = Json{{"all", Json::array({Json{{"any", std::move(*any)}}, std::move(condition)})}};
    return;
  }
  Json& all = group["all"];
  if (!all.is_array()) all = Json::array();
  all.push_back(std::move(condition));
}

strategy::StrategyRecord strategy_with_parameters(const strategy::StrategyRecord& strategy,
                                                  const Json& combination,
                                                  const strategy::ScriptEngine* scripts,
                                                  const strategy::PluginRunner* plugins) {
  strategy::StrategyRecord copy = strategy;
  Json document = strategy.dsl.is_object() ? strategy.dsl : Json::object();
  if (combination.is_object()) {
    PathWriter writer(document);
    for (const auto& [path, value] : combination.items()) writer.apply(path, value);
  }
  copy.dsl = strategy::validate_strategy_dsl(document, scripts, plugins);
  return copy;
}

}  // namespace quorvane::quant::research
