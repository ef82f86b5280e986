#include "quant/warehouse/dataset.h"

#include <chrono>

#include "common/error.h"
#include "common/ids.h"
#include "common/json.h"
#include "common/time.h"
#include "quant/warehouse/bar_store.h"

namespace quorvane::quant::warehouse {
namespace {

constexpr std::size_t kDatasetIdHexDigits = 6;

Json parse_quality(const std::string& text) {
  if (text.empty()) {
    return Json::object();
  }
  try {
    return parse_json(text);
  } catch (const Error&) {
    return Json::object();
  }
}

Json dataset_record(const db::Statement& row) {
  return Json{{"id", row.text("id")},
              {"createdAt", row.text("created_at")},
              {"status", row.text("status")},
              {"rowCount", row.integer("row_count")},
              {"stockCount", row.integer("stock_count")},
              {"startDate", row.text("start_date")},
              {"endDate", row.text("end_date")},
              {"quality", parse_quality(row.text("quality_json"))}};
}

}  // namespace

std::string new_dataset_id() {
  const std::string uuid_hex = new_id("x").substr(2, kDatasetIdHexDigits);
  return "cn-daily-local-" + format_local(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S") +
         "-" + uuid_hex;
}

PublishedDataset publish_dataset(const db::Connection& connection, const Json& summary) {
  const BarTotals totals = read_bar_totals(connection);
  PublishedDataset dataset{new_dataset_id(),
                           summary.value("passed", false) ? "passed" : "warning", summary};
  connection
      .prepare(
          "INSERT INTO datasets (id, created_at, status, row_count, stock_count, start_date, "
          "end_date, quality_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .bind_all(dataset.id, now_iso(), dataset.status, static_cast<std::int64_t>(totals.rows),
                static_cast<std::int64_t>(totals.stocks), totals.start_date, totals.end_date,
                dump_json(summary))
      .run();
  return dataset;
}

Json latest_dataset_record(const db::Connection& connection) {
  db::Statement select =
      connection.prepare("SELECT * FROM datasets ORDER BY created_at DESC, rowid DESC LIMIT 1");
  return select.step() ? dataset_record(select) : Json(nullptr);
}

}  // namespace quorvane::quant::warehouse
