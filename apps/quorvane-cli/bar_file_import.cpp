#include "bar_file_import.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "common/error.h"
#include "api/log_lines.h"
#include "api/operation.h"
#include "api/quant_service.h"
#include "common/json_reading.h"
#include "common/log.h"
#include "common/json.h"
#include "whole_input.h"

namespace quorvane::cli {
namespace {

using quant::warehouse::BarFile;
using quant::warehouse::DailyBar;
using State = FileOutcome::State;

long long distinct_dates(const std::vector<DailyBar>& bars) {
  std::vector<std::string_view> dates;
  dates.reserve(bars.size());
  for (const DailyBar& bar : bars) dates.emplace_back(bar.date);
  std::sort(dates.begin(), dates.end());
  return std::unique(dates.begin(), dates.end()) - dates.begin();
}

}  // namespace

BarFileImport::BarFileImport(ImportSettings settings, api::HostContext host,
                             std::size_t file_count)
    : settings_(std::move(settings)), host_(std::move(host)), file_count_(file_count) {}

BarFileImport::~BarFileImport() {
  if (sent_) sent_->answer.wait();
}

void BarFileImport::add(const std::filesystem::path& path) {
  const std::size_t index = outcomes_.size();
  FileOutcome& outcome = outcomes_.emplace_back();
  outcome.path = path;
  const std::optional<std::string> bytes = read_file(path);
  if (!bytes) {
    outcome.state = State::kSkipped;
    outcome.reason = "cannot read the file";
    return;
  }
  BarFile file;
  try {
    file = quant::warehouse::read_bar_file(*bytes, path.filename().string());
  } catch (const std::exception& error) {  // one bad file never stops the others
    outcome.state = State::kSkipped;
    outcome.reason = error.what();
    return;
  }
  queue(index, file);
}

void BarFileImport::queue(std::size_t index, BarFile& file) {
  FileOutcome& outcome = outcomes_[index];
  outcome.layout = file.layout;
  outcome.code = settings_.code.empty() ? file.code : settings_.code;
  outcome.name = settings_.name.empty() ? file.name : settings_.name;
  outcome.adjustment = file.adjustment.empty() ? settings_.adjustment : file.adjustment;
  outcome.refused_rows = file.refused_rows;
  outcome.refusals = file.refusals;
  if (outcome.code.empty()) {
    outcome.state = State::kRefused;
    outcome.reason = "no stock code in the file or its name; give --code";
    return;
  }
  if (file.bars.empty()) {
    outcome.state = State::kRefused;
    outcome.reason = "no valid daily bars";
    return;
  }
  outcome.rows = distinct_dates(file.bars);
  Batch& batch = batches_[outcome.adjustment];
  batch.rows += file.bars.size();
  batch.stocks.push_back({outcome.code, outcome.name, std::move(file.bars)});
  batch.files.push_back(index);
  if (batch.files.size() >= kMaxBatchFiles || batch.rows >= kMaxBatchRows) {
    send(outcome.adjustment);
  }
}

void BarFileImport::finish() {
  while (!batches_.empty()) {
    send(batches_.begin()->first);
  }
  wait_for_sent();
}

// One batch is written at a time: the previous one is settled before the next goes.
void BarFileImport::send(std::string adjustment) {
  auto sent = std::make_unique<Sent>();
  sent->batch = std::move(batches_.at(adjustment));
  batches_.erase(adjustment);
  wait_for_sent();
  try {
    if (!service_) service_ = api::get_quant_service(host_);
  } catch (const std::exception& error) {
    settle(sent->batch, Json{{"ok", false}, {"error", error.what()}});
    report_progress();
    return;
  }
  const std::vector<quant::warehouse::StockBars>& stocks = sent->batch.stocks;
  sent->answer = std::async(std::launch::async, [this, &stocks, adjustment] {
    try {
      Json answer = service_->import_many_stock_bars(stocks, settings_.source, adjustment);
      log::info(api::log_line("[QUANT] batch imported",
                              {{"stocks", field_value(answer, "importedStocks")},
                               {"rows", field_value(answer, "importedRows")},
                               {"failed", field_value(answer, "failedStocks")},
                               {"dataset", field_value(answer, "datasetVersion")}}));
      return answer;
    } catch (const std::exception& error) {
      log::warning(std::string("[QUANT] batch import bars failed: ") + error.what());
      return api::error_envelope(error.what());
    }
  });
  sent_ = std::move(sent);
}

void BarFileImport::wait_for_sent() {
  if (!sent_) return;
  const std::unique_ptr<Sent> sent = std::move(sent_);
  settle(sent->batch, sent->answer.get());
  report_progress();
}

// Marks the batch's files with the answer: refused all together, or one by one where the
// answer lists an error for their code.
void BarFileImport::settle(const Batch& batch, const Json& answer) {
  const bool ok = answer.value("ok", false);
  std::map<std::string, std::string> failed;
  if (ok) {
    dataset_versions_.push_back(answer.value("datasetVersion", std::string()));
    for (const Json& error : member_or_null(answer, "errors")) {
      failed.emplace(error.value("code", std::string()), error.value("error", std::string()));
    }
  }
  for (const std::size_t index : batch.files) {
    FileOutcome& outcome = outcomes_[index];
    const auto failure = failed.find(outcome.code);
    if (!ok || failure != failed.end()) {
      outcome.state = State::kRefused;
      outcome.reason = ok ? failure->second : answer.value("error", std::string("import refused"));
    } else {
      outcome.state = State::kImported;
      rows_imported_ += outcome.rows;
    }
  }
}

void BarFileImport::report_progress() {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const double rate = seconds > 0.0 ? static_cast<double>(rows_imported_) / seconds : 0.0;
  std::fprintf(stderr, "%zu/%zu files, %lld rows, %.0f rows/s\n", outcomes_.size(), file_count_,
               rows_imported_, rate);
}

}  // namespace quorvane::cli
