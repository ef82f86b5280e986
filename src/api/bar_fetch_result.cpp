// The renderings of a fetch's result: the answer document and the command line's summary.
#include <fmt/format.h>

#include "api/bar_fetch.h"

namespace quorvane::api {

namespace {

Json code_document(const CodeFetch& code) {
  return Json{{"code", code.code},
              {"name", code.name},
              {"provider", code.provider},
              {"fetchedRows", code.fetched_rows},
              {"importedRows", code.imported_rows},
              {"invalidRows", code.invalid_rows},
              {"startDate", code.start_date},
              {"endDate", code.end_date},
              {"error", code.error ? Json(*code.error) : Json()}};
}

struct FetchTotals {
  long long imported_codes = 0;
  long long imported_rows = 0;
  long long fetched_rows = 0;
  Json failed = Json::array();
  Json cancelled = Json::array();
};

FetchTotals totals_of(const BarFetchResult& result) {
  FetchTotals totals;
  for (const CodeFetch& code : result.codes) {
    totals.fetched_rows += code.fetched_rows;
    totals.imported_rows += code.imported_rows;
    if (!code.settled) {
      totals.cancelled.push_back(code.code);
    } else if (code.error) {
      totals.failed.push_back(code.code);
    } else if (code.imported_rows > 0) {
      ++totals.imported_codes;
    }
  }
  return totals;
}

}  // namespace

Json bar_fetch_document(const BarFetchResult& result) {
  FetchTotals totals = totals_of(result);
  Json stocks = Json::array();
  for (const CodeFetch& code : result.codes) stocks.push_back(code_document(code));
  return Json{{"ok", true},
              {"cancelled", result.cancelled},
              {"mode", result.options.missing_only ? "missing" : "full"},
              {"adjustment", result.options.adjustment},
              {"requestedCodes", result.codes.size()},
              {"importedCodes", totals.imported_codes},
              {"importedRows", totals.imported_rows},
              {"fetchedRows", totals.fetched_rows},
              {"failedCodes", std::move(totals.failed)},
              {"cancelledCodes", std::move(totals.cancelled)},
              {"backup", result.backup},
              {"datasetVersion", result.dataset_version},
              {"stocks", std::move(stocks)},
              {"errors", result.errors}};
}

std::string bar_fetch_summary_text(const BarFetchResult& result) {
  std::string text;
  for (const Json& error : result.errors) {
    text += fmt::format("{}  failed: {}\n", error.value("code", std::string()),
                        error.value("error", std::string()));
  }
  const FetchTotals totals = totals_of(result);
  text += fmt::format(
      "{} of {} stocks imported, {} rows; {} failed{}; dataset {}\n", totals.imported_codes,
      result.codes.size(), totals.imported_rows, totals.failed.size(),
      result.cancelled ? fmt::format(", cancelled with {} not fetched", totals.cancelled.size())
                       : std::string(),
      result.dataset_version.is_string() ? result.dataset_version.get<std::string>() : "none");
  return text;
}

}  // namespace quorvane::api
