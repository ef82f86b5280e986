// One signal of a plugin script as the strategy layer sees it: the plugin layer reads each
// worker answer once into these, so nothing above the seam reads the script's own maps.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace quorvane::quant::strategy {

// One evidence row of the script's factor rows or risk flags.
struct PluginEvidence {
  std::string op;  // the row's operator; "" for a factor row (numbered where it is shown)
  bool passed = false;
  std::string text;
};

// A default PluginSignal is what a script that said nothing about a code means.
struct PluginSignal {
  std::string code;                  // six digits
  std::string action = "hold";       // "buy", "hold", "sell" or "watch"
  std::optional<double> confidence;  // the script's finite number, as given (0..1 or 0..100)
  double score = -1.0;               // the script's score as given; below 0: none
  std::string reason;                // the "reason" text, trimmed; "" when none
  std::string message;               // the first of reason, title and message, trimmed
  std::string signal_level;          // trimmed, at most 80 code points
  double target_weight = 0.0;        // as given: a fraction, or a percentage above 1
  double entry_price = 0.0;          // price levels as given (snake- before camel-case keys)
  double stop_loss = 0.0;
  double take_profit = 0.0;
  Json factors = Json::array();      // the script's first 12 factor rows, passed on as they are
  std::vector<std::string> risk_flags;  // trimmed texts, at most 12 of 120 code points
  Json factor_values;                // up to 20 entries, keys cut to 60 code points; null: none
  std::vector<PluginEvidence> evidence;  // from the first 8 factor rows and the first 4 flags
};

// One signal per code in the order the codes first appear in the answer.
class PluginSignals {
 public:
  // Keeps signal unless the code has one of at least its confidence already.
  void keep(PluginSignal signal);
  // The code's signal, or nullptr when the script gave none.
  const PluginSignal* find(std::string_view code) const;
  const std::vector<PluginSignal>& all() const { return signals_; }

 private:
  std::vector<PluginSignal> signals_;
};

// 0..99, 2 decimals; a value in (0, 1] is read as a fraction. default_value stands in for a
// missing confidence.
double plugin_confidence(const PluginSignal& signal, double default_value = 0.0);

}  // namespace quorvane::quant::strategy
