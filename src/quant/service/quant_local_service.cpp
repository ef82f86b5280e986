#include "quant/service/quant_local_service.h"

#include <vector>

#include "common/error.h"
#include "common/parallel.h"
#include "quant/db/schema.h"
#include "quant/strategy/plugin_seeds.h"
#include "quant/strategy/strategy_seeds.h"

namespace quorvane::quant {

QuantLocalService::QuantLocalService(std::filesystem::path root,
                                     std::shared_ptr<const strategy::ScriptEngine> scripts,
                                     std::shared_ptr<const strategy::PluginRunner> plugins,
                                     std::size_t thread_count)
    : root_(std::move(root)),
      db_path_(root_ / "quant.sqlite3"),
      scripts_(std::move(scripts)),
      plugins_(std::move(plugins)),
      thread_count_(thread_count > 0 ? thread_count : usable_thread_count()) {
  std::filesystem::create_directories(root_);
  const db::Connection connection = connect();
  db::init_schema(connection);
  // Plugin scripts are checked before they are stored, so the plugin seeds need the runner.
  std::vector<strategy::SeedStep> plugin_seeds;
  if (plugins_) {
    plugin_seeds.push_back([plugins = plugins_.get()](const db::Connection& seeding) {
      strategy::ensure_plugin_seed_strategies(seeding, plugins);
    });
  }
  strategy::ensure_default_strategies(connection, plugin_seeds);
}

}  // namespace quorvane::quant
