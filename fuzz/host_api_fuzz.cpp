// Fuzz target: the host object's argument binding and operations, as a page calls them. Each
// input line is one call: its first byte picks an operation that stays on this machine (no
// network, no desktop opener), the rest is the JSON argument array (text that is not JSON is
// passed as one text argument). Calls run through the real dispatch over a temporary data
// folder, renewed every few hundred inputs so the stores stay small. Binding refusals are
// Errors; every answer must have the operation's answer kind, and JSON answers must read back.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "api/quorvane_api.h"
#include "common/error.h"
#include "common/json.h"
#include "common/text.h"
#include "platform/system_platform.h"
#include "plugin/host_plugin_validator.h"
#include "script/python_script_engine.h"

namespace {

using namespace quorvane;
namespace fs = std::filesystem;

constexpr std::array<std::string_view, 46> kLocalOperations = {
    "js_log", "get_log_path", "get_app_version", "get_data_dir", "get_ui_settings",
    "save_ui_settings", "ignore_update_version", "save_export_file", "load_dashboard_state",
    "save_dashboard_state", "load_financial_report_cache", "save_financial_report_cache",
    "load_earnings_radar_cache", "save_earnings_radar_cache", "load_event_calendar_cache",
    "save_event_calendar_cache", "load_etf_cache", "save_etf_cache", "save_etf_snapshot",
    "save_market_snapshot", "list_market_snapshots", "load_market_snapshot",
    "find_stock_history", "delete_market_snapshot", "quant_get_overview",
    "quant_get_data_health", "quant_import_stock_bars", "quant_delete_stock_bars",
    "quant_import_many_stock_bars", "quant_get_stock_bars", "quant_list_strategies",
    "quant_save_strategy", "quant_delete_strategy", "quant_run_stock_backtest",
    "quant_run_market_backtest", "quant_generate_signal", "quant_scan_signals",
    "quant_optimize_strategy", "quant_validate_strategy", "quant_get_signal_performance",
    "quant_create_paper_account", "quant_delete_paper_account", "quant_place_paper_order",
    "quant_record_holding_event", "quant_update_holding_cash", "quant_delete_holding_portfolio",
};
constexpr int kInputsPerDataFolder = 256;
constexpr int kMaxCallsPerInput = 8;

// Plugin code is checked as the program checks it, but no worker is started: the fuzz program
// is no worker.
class CheckOnlyPluginRunner : public quant::strategy::PluginRunner {
 public:
  std::string validate_code(const Json& code) const override {
    return plugin::validate_python_plugin_strategy_code(code);
  }
  std::unique_ptr<quant::strategy::PluginSession> open(const Json&, double) const override {
    throw_not_supported_yet("plugin workers in the fuzz program");
  }
};

// The host object over a fresh data folder, renewed every kInputsPerDataFolder inputs.
class Host {
 public:
  Host() : base_(fs::temp_directory_path() / ("quorvane_fuzz_api_" + std::to_string(::getpid()))) {}
  ~Host() { std::error_code ignored; fs::remove_all(base_, ignored); }

  const api::QuorvaneAPI& api() {
    if (!api_ || ++inputs_ == kInputsPerDataFolder) renew();
    return *api_;
  }

 private:
  void renew() {
    api_.reset();
    std::error_code ignored;
    fs::remove_all(base_, ignored);
    inputs_ = 0;
    const fs::path data_dir = base_ / std::to_string(++generation_);
    auto paths = app::AppPaths::for_data_dir(data_dir, SystemTime{});
    fs::create_directories(paths.log_dir);
    api::HostContext context{paths, platform::make_system_platform()};
    context.script_engine = scripts_;
    context.plugin_runner = plugins_;
    api_ = std::make_unique<api::QuorvaneAPI>(std::move(context));
  }

  fs::path base_;
  std::shared_ptr<const script::PythonScriptEngine> scripts_ =
      std::make_shared<script::PythonScriptEngine>();
  std::shared_ptr<const CheckOnlyPluginRunner> plugins_ = std::make_shared<CheckOnlyPluginRunner>();
  std::unique_ptr<api::QuorvaneAPI> api_;
  int inputs_ = 0;
  int generation_ = 0;
};

Json arguments_of(std::string_view text) {
  try {
    return parse_json(text);
  } catch (const Error&) {
    std::string argument;
    append_sanitized_utf8(argument, text);
    return Json::array({std::move(argument)});
  }
}

void call(const api::QuorvaneAPI& api, std::string_view line) {
  if (line.empty()) return;
  const std::string_view name = kLocalOperations[static_cast<unsigned char>(line[0]) %
                                                 kLocalOperations.size()];
  api::Answer answer;
  try {
    answer = api.call(name, arguments_of(line.substr(1)));
  } catch (const Error&) {
    return;  // not bindable: too many arguments, or not an array
  }
  if (answer.kind != api::find_operation(name)->answer) __builtin_trap();
  if (answer.kind == api::Answer::Kind::json_text) (void)parse_json(answer.text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Host host;
  const api::QuorvaneAPI& api = host.api();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (int calls = 0; calls < kMaxCallsPerInput && !input.empty(); ++calls) {
    const std::size_t end = input.find('\n');
    call(api, input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  return 0;
}
