// Signal operations: forwards to quant/signals on one connection per operation; inline-script
// strategies run through the engine handed to the service, plugin strategies through its runner.
#include "quant/db/transaction.h"
#include "quant/service/quant_local_service.h"
#include "quant/service/signal_requests.h"
#include "quant/signals/signal_generation.h"
#include "quant/signals/signal_performance.h"
#include "quant/signals/signal_scan.h"
#include "quant/signals/signal_store.h"

namespace quorvane::quant {

Json QuantLocalService::generate_signal(const std::string& strategy_id, const std::string& code,
                                        const Json& options) const {
  const signals::SignalOptions read = read_signal_options(options);
  const warehouse::RequestedCode stock = warehouse::RequestedCode::read(Json(code));
  return signals::generate_signal(connect(), scripts_.get(), strategy_id, stock, read,
                                  plugins_.get());
}

Json QuantLocalService::scan_signals(const std::string& strategy_id, const Json& options,
                                     const RunControl& control) const {
  const signals::ScanOptions read = read_scan_options(options);
  return signals::scan_signals(connect(), scripts_.get(), strategy_id, read, plugins_.get(),
                               control, thread_count_);
}

Json QuantLocalService::signal_performance_summary(const std::string& strategy_id,
                                                   const Json& options) const {
  const signals::PerformanceOptions read = read_performance_options(options);
  return signals::signal_performance_summary(connect(), strategy_id, read);
}

Json QuantLocalService::list_signals(const Json& limit, const std::string& strategy_id) const {
  const db::Connection connection = connect();
  return db::read_snapshot(connection,
                           [&] { return signals::signal_listing(connection, limit, strategy_id); });
}

}  // namespace quorvane::quant
