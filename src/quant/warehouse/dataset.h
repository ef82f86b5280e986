// Dataset versions: one datasets row published after every change of the bars.
#pragma once
#include <string>

#include "common/json.h"
#include "quant/db/connection.h"

namespace quorvane::quant::warehouse {

struct PublishedDataset {
  std::string id;
  std::string status;  // "passed" or "warning"
  Json quality;        // the change summary
};

// Inside the caller's unit of work: counts the bars as they now stand and inserts the row.
PublishedDataset publish_dataset(const db::Connection& connection, const Json& summary);

// "cn-daily-local-YYYYmmdd-HHMMSS-" + 6 hex digits of a random UUID.
std::string new_dataset_id();

// The newest datasets row as a DatasetRecord, or null.
Json latest_dataset_record(const db::Connection& connection);

}  // namespace quorvane::quant::warehouse
