// Daily-bar files imported in batches of typed bars through the quant service's batch import (the
// path of the host operation quant_import_many_stock_bars after its reading): one dataset version
// per batch, a progress line on standard error after each batch, and the outcome of every file
// for the summary. A batch is written on a second thread while the next files are read.
#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/host_context.h"
#include "common/json.h"
#include "quant/service/quant_local_service.h"
#include "quant/warehouse/bar_file_layouts.h"
#include "quant/warehouse/batch_items.h"

namespace quorvane::cli {

// A batch is sent when it holds this many files (the operation's limit) or rows; the rows bound
// the memory a batch holds (two batches at most: one written, one read). Fewer, larger batches
// rebuild the date index fewer times: 200 files of ten years each make one batch.
inline constexpr std::size_t kMaxBatchFiles = 200;
inline constexpr std::size_t kMaxBatchRows = 500'000;

struct ImportSettings {
  std::string code;        // from --code; "" to take each stock from its file
  std::string name;        // from --name; "" likewise
  std::string source = "csv";       // label stored with the bars
  std::string adjustment = "qfq";   // used where the file does not say
};

struct FileOutcome {
  std::filesystem::path path;
  enum class State { kPending, kImported, kRefused, kSkipped } state = State::kPending;
  std::string layout;
  std::string code;
  std::string name;
  std::string adjustment;
  std::string reason;         // why the file was refused or skipped
  long long rows = 0;         // distinct dates the file gives to the import
  long long refused_rows = 0;
  std::vector<quant::warehouse::RowRefusal> refusals;
};

class BarFileImport {
 public:
  // The quant service of the host's data directory is opened with the first batch.
  BarFileImport(ImportSettings settings, api::HostContext host, std::size_t file_count);
  ~BarFileImport();  // waits for a batch still being written

  // Reads one file and queues it; sends the batch when it is full.
  void add(const std::filesystem::path& path);
  // Sends what is left and waits for every batch.
  void finish();

  const std::vector<FileOutcome>& outcomes() const { return outcomes_; }
  const std::vector<std::string>& dataset_versions() const { return dataset_versions_; }

 private:
  struct Batch {
    std::vector<quant::warehouse::StockBars> stocks;
    std::vector<std::size_t> files;   // outcome indexes
    std::size_t rows = 0;
  };
  struct Sent {
    Batch batch;
    std::future<Json> answer;
  };

  void queue(std::size_t index, quant::warehouse::BarFile& file);
  void send(std::string adjustment);  // by value: the batch and its key go away inside
  void wait_for_sent();
  void settle(const Batch& batch, const Json& answer);
  void report_progress();

  ImportSettings settings_;
  api::HostContext host_;
  std::shared_ptr<const quant::QuantLocalService> service_;  // once the first batch goes
  std::size_t file_count_;
  std::map<std::string, Batch> batches_;  // by adjustment
  std::vector<FileOutcome> outcomes_;
  std::vector<std::string> dataset_versions_;
  long long rows_imported_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::unique_ptr<Sent> sent_;  // the batch being written, if any
};

}  // namespace quorvane::cli
