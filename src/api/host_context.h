// What every host operation is handed: the fixed paths of the run, the platform and the network
// settings. Set once at start, never re-resolved; tests point the network at their own server.
#pragma once
#include <cstddef>
#include <memory>

#include "api/chosen_files.h"
#include "api/quant_service_holder.h"
#include "app/app_paths.h"
#include "net/market_data_proxy.h"
#include "net/proxy_endpoints.h"
#include "net/update_check.h"
#include "platform/platform.h"
#include "quant/strategy/plugin_runner.h"
#include "quant/strategy/script_engine.h"

namespace quorvane::api {

struct HostContext {
  app::AppPaths paths;
  std::shared_ptr<platform::Platform> platform;  // child processes, the desktop opener, HTTP
  net::ProxySettings proxy = net::shipped_proxy_settings();   // the market-data allow-list
  std::string update_base_url = net::shipped_update_base_url();
  net::Pause pause = net::sleep_pause;  // between attempts of the proxy and the update check
  // Runs inline-script strategies in the quant service; null: scripts are not available.
  std::shared_ptr<const quant::strategy::ScriptEngine> script_engine = nullptr;
  // Runs plugin strategies in worker processes; null: plugin strategies do not run.
  std::shared_ptr<const quant::strategy::PluginRunner> plugin_runner = nullptr;
  // Threads of a research run (optimisation trials, validation periods); 0: the CPUs of the
  // process's affinity. The front ends set it from app::configured_thread_count().
  std::size_t thread_count = 0;
  // What the user picked in the window's file dialog; the window fills it, operations read it.
  std::shared_ptr<ChosenFiles> chosen_files = std::make_shared<ChosenFiles>();
  // The host's quant service, made with the engines above on first need (api/quant_service.h).
  std::shared_ptr<QuantServiceHolder> quant_service = std::make_shared<QuantServiceHolder>();
};

}  // namespace quorvane::api
