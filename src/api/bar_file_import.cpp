#include "api/bar_file_import.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "api/log_lines.h"
#include "api/operation.h"
#include "api/quant_service.h"
#include "common/error.h"
#include "common/json.h"
#include "common/json_reading.h"
#include "common/log.h"
#include "platform/whole_input.h"
#include "quant/service/quant_local_service.h"
#include "quant/warehouse/batch_items.h"

namespace quorvane::api {
namespace {

namespace fs = std::filesystem;
using quant::warehouse::BarFile;
using quant::warehouse::DailyBar;
using quant::warehouse::StockBars;
using State = FileOutcome::State;

long long distinct_dates(const std::vector<DailyBar>& bars) {
  std::vector<std::string_view> dates;
  dates.reserve(bars.size());
  for (const DailyBar& bar : bars) dates.emplace_back(bar.date);
  std::sort(dates.begin(), dates.end());
  return std::unique(dates.begin(), dates.end()) - dates.begin();
}

// The regular files directly in folder, hidden ones left out, in name order.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::error_code error;
  std::vector<fs::path> inside;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(".") && entry.is_regular_file(error)) inside.push_back(entry.path());
  }
  if (error) throw Error(ErrorKind::kIo, "cannot list " + folder.string() + ": " + error.message());
  std::sort(inside.begin(), inside.end());
  return inside;
}

Json batch_import(const quant::QuantLocalService& service, const std::vector<StockBars>& stocks,
                  const std::string& source, const std::string& adjustment) {
  try {
    Json answer = service.import_many_stock_bars(stocks, source, adjustment);
    log::info(log_line("[QUANT] batch imported",
                       {{"stocks", field_value(answer, "importedStocks")},
                        {"rows", field_value(answer, "importedRows")},
                        {"failed", field_value(answer, "failedStocks")},
                        {"dataset", field_value(answer, "datasetVersion")}}));
    return answer;
  } catch (const std::exception& error) {
    log::warning(std::string("[QUANT] batch import bars failed: ") + error.what());
    return error_envelope(error.what());
  }
}

// One import: files are read and queued by adjustment; a full batch goes to the service on a
// second thread while the next files are read.
class BarFileImport {
 public:
  BarFileImport(const BarFileImportOptions& options, const HostContext& host,
                const RunControl& control, const BatchListener& on_batch, std::size_t file_count)
      : options_(options), host_(host), control_(control), on_batch_(on_batch) {
    result_.file_count = file_count;
  }
  ~BarFileImport() {  // waits for a batch still being written
    if (sent_) sent_->answer.wait();
  }

  // Reads one file and queues it; sends the batch when it is full.
  void add(const fs::path& path);
  // Sends what is left (or cancels it), waits for every batch and hands over the result.
  BarFileImportResult finish();

 private:
  struct Batch {
    std::vector<StockBars> stocks;
    std::vector<std::size_t> files;  // outcome indexes
    std::size_t rows = 0;
  };
  struct Sent {
    Batch batch;
    std::future<Json> answer;
  };

  void queue(std::size_t index, BarFile& file);
  void send(std::string adjustment);  // by value: the batch and its key go away inside
  void wait_for_sent();
  void settle(const Batch& batch, const Json& answer);
  void cancel(const Batch& batch);
  void report_batch() const;

  const BarFileImportOptions& options_;
  const HostContext& host_;
  const RunControl& control_;
  const BatchListener& on_batch_;
  std::shared_ptr<const quant::QuantLocalService> service_;  // once the first batch goes
  std::map<std::string, Batch> batches_;                      // by adjustment
  BarFileImportResult result_;
  long long rows_imported_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::unique_ptr<Sent> sent_;  // the batch being written, if any
};

void BarFileImport::add(const fs::path& path) {
  const std::size_t index = result_.outcomes.size();
  FileOutcome& outcome = result_.outcomes.emplace_back();
  outcome.path = path;
  const std::optional<std::string> bytes = platform::read_file(path);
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
  FileOutcome& outcome = result_.outcomes[index];
  outcome.layout = file.layout;
  outcome.code = options_.code.empty() ? file.code : options_.code;
  outcome.name = options_.name.empty() ? file.name : options_.name;
  outcome.adjustment = file.adjustment.empty() ? options_.adjustment : file.adjustment;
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
  if (batch.files.size() >= std::min(options_.max_batch_files, kMaxBatchFiles) ||
      batch.rows >= options_.max_batch_rows) {
    send(outcome.adjustment);
  }
}

BarFileImportResult BarFileImport::finish() {
  while (!batches_.empty()) {
    send(batches_.begin()->first);
  }
  wait_for_sent();
  result_.cancelled = result_.cancelled || result_.outcomes.size() < result_.file_count;
  return std::move(result_);
}

// One batch is written at a time: the previous one is settled before the next goes, and the
// next goes only when the import was not cancelled meanwhile.
void BarFileImport::send(std::string adjustment) {
  auto sent = std::make_unique<Sent>();
  sent->batch = std::move(batches_.at(adjustment));
  batches_.erase(adjustment);
  wait_for_sent();
  if (control_.cancelled()) {
    cancel(sent->batch);
    return;
  }
  try {
    if (!service_) service_ = get_quant_service(host_);
  } catch (const std::exception& error) {
    settle(sent->batch, error_envelope(error.what()));
    report_batch();
    return;
  }
  sent->answer = std::async(std::launch::async, batch_import, std::cref(*service_),
                            std::cref(sent->batch.stocks), std::cref(options_.source),
                            std::move(adjustment));
  sent_ = std::move(sent);
}

void BarFileImport::wait_for_sent() {
  if (!sent_) return;
  const std::unique_ptr<Sent> sent = std::move(sent_);
  settle(sent->batch, sent->answer.get());
  report_batch();
}

// Marks the batch's files with the answer: refused all together, or one by one where the
// answer lists an error for their code.
void BarFileImport::settle(const Batch& batch, const Json& answer) {
  const bool ok = answer.value("ok", false);
  std::map<std::string, std::string> failed;
  if (ok) {
    result_.dataset_versions.push_back(answer.value("datasetVersion", std::string()));
    for (const Json& error : member_or_null(answer, "errors")) {
      failed.emplace(error.value("code", std::string()), error.value("error", std::string()));
    }
  }
  for (const std::size_t index : batch.files) {
    FileOutcome& outcome = result_.outcomes[index];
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

void BarFileImport::cancel(const Batch& batch) {
  result_.cancelled = true;
  for (const std::size_t index : batch.files) {
    result_.outcomes[index].state = State::kCancelled;
    result_.outcomes[index].reason = std::string(kCancelledMessage);
  }
}

void BarFileImport::report_batch() const {
  if (!on_batch_) return;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_;
  on_batch_({result_.outcomes.size(), result_.file_count, rows_imported_, elapsed.count()});
}

}  // namespace

std::vector<fs::path> bar_files_of(const std::vector<fs::path>& paths) {
  std::vector<fs::path> files;
  for (const fs::path& path : paths) {
    std::error_code error;
    if (fs::is_directory(path, error)) {
      const std::vector<fs::path> inside = files_in(path);
      files.insert(files.end(), inside.begin(), inside.end());
    } else if (fs::exists(path, error)) {
      files.push_back(path);
    } else {
      throw Error(ErrorKind::kNotFound, "no such file or folder: " + path.string());
    }
  }
  return files;
}

BarFileImportResult import_bar_files(const std::vector<fs::path>& files,
                                     const BarFileImportOptions& options, const HostContext& host,
                                     const RunControl& control, const BatchListener& on_batch) {
  BarFileImport import(options, host, control, on_batch, files.size());
  for (std::size_t i = 0; i < files.size() && !control.cancelled(); ++i) {
    import.add(files[i]);
    control.report("files", i + 1, files.size());
  }
  return import.finish();
}

}  // namespace quorvane::api
