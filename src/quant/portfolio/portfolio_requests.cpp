#include "quant/portfolio/portfolio_requests.h"

#include <array>

namespace quorvane::quant::portfolio {
namespace {

struct EventTypeName {
  HoldingEventType type;
  const char* name;
};
constexpr std::array<EventTypeName, 6> kEventTypes = {{
    {HoldingEventType::buy, "buy"},
    {HoldingEventType::sell, "sell"},
    {HoldingEventType::bonus, "bonus"},
    {HoldingEventType::opening, "opening"},
    {HoldingEventType::dividend, "dividend"},
    {HoldingEventType::adjustment, "adjustment"},
}};

}  // namespace

const char* holding_event_type_name(HoldingEventType type) {
  for (const EventTypeName& entry : kEventTypes) {
    if (entry.type == type) return entry.name;
  }
  return "";
}

std::optional<HoldingEventType> holding_event_type_named(std::string_view name) {
  for (const EventTypeName& entry : kEventTypes) {
    if (name == entry.name) return entry.type;
  }
  return std::nullopt;
}

}  // namespace quorvane::quant::portfolio
