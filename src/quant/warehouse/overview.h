// The workbench overview: warehouse counts, newest dataset, stock listing and health, and the
// sections other modules provide.
#pragma once
#include "common/json.h"
#include "quant/db/connection.h"
#include "quant/db/paths.h"

namespace quorvane::quant::warehouse {

// Lists the overview shows as they are; each is an array.
struct OverviewSections {
  Json strategies = Json::array();
  Json signals = Json::array();
  Json paper_accounts = Json::array();
  Json manual_portfolios = Json::array();
};

// Reads on the caller's connection; `paths` names the folders the document reports.
Json overview(const db::Connection& connection, const db::QuantPaths& paths,
              OverviewSections sections);

}  // namespace quorvane::quant::warehouse
