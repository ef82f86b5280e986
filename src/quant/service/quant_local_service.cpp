#include "quant/service/quant_local_service.h"

#include "common/error.h"
#include "quant/db/schema.h"
#include "quant/strategy/strategy_seeds.h"

namespace quorvane::quant {

QuantLocalService::QuantLocalService(std::filesystem::path root,
                                     std::shared_ptr<const strategy::ScriptEngine> scripts,
                                     std::shared_ptr<const strategy::PluginRunner> plugins,
                                     std::size_t max_trial_threads)
    : root_(std::move(root)),
      db_path_(root_ / "quant.sqlite3"),
      scripts_(std::move(scripts)),
      plugins_(std::move(plugins)),
      max_trial_threads_(max_trial_threads) {
  std::filesystem::create_directories(root_);
  const db::Connection connection = connect();
  db::init_schema(connection);
  strategy::ensure_default_strategies(connection);
}

}  // namespace quorvane::quant
