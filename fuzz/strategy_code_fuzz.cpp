// Fuzz target: inline-script checks over arbitrary text, and a run of entry/exit over a few bars
// for every script that passes them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "quant/strategy/prepared_bars.h"
#include "script/python_script_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvane;
  static script::PythonScriptEngine engine;
  static const quant::strategy::PreparedBars bars = [] {
    std::vector<quant::warehouse::StoredBar> rows(30);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string day = std::to_string(1 + i);  // 2024-01-01 .. 2024-01-30
      rows[i].date = "2024-01-" + std::string(day.size() < 2 ? "0" : "") + day;
      rows[i].close = rows[i].open = rows[i].high = rows[i].low = 10.0 + static_cast<double>(i % 7);
      rows[i].volume = 1000.0 + static_cast<double>(i);
    }
    return quant::strategy::prepare_bars(std::move(rows));
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const Json dsl = {{"mode", "python"}, {"python", {{"code", text}}}};
    const auto script = engine.compile(dsl);
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, bars.size() - 1}) {
      script->run(quant::strategy::Side::entry, bars, i, {});
      script->run(quant::strategy::Side::exit, bars, i, {100, 10.0, 16.0});
    }
  } catch (const Error&) {
  }
  return 0;
}
