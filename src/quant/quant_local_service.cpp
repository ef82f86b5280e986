#include "quant/quant_local_service.h"

#include "quant/db/connection.h"
#include "quant/db/schema.h"
#include "quant/strategy/strategy_seeds.h"

namespace quorvane::quant {

QuantLocalService::QuantLocalService(std::filesystem::path root)
    : root_(std::move(root)), db_path_(root_ / "quant.sqlite3") {
  std::filesystem::create_directories(root_);
  db::init_schema(db::Connection::open(db_path_));
  strategy::ensure_default_strategies(db_path_);
}

}  // namespace quorvane::quant
