// Daily-bar files imported in batches through the host operation quant_import_many_stock_bars:
// one dataset version per batch, a progress line on standard error after each batch, and the
// outcome of every file for the summary.
#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "api/quorvane_api.h"
#include "quant/warehouse/bar_file_layouts.h"

namespace quorvane::cli {

// A batch is sent when it holds this many files (the operation's limit) or rows; the rows bound
// the memory of the batch text and of the importer's copy of it.
inline constexpr std::size_t kMaxBatchFiles = 200;
inline constexpr std::size_t kMaxBatchRows = 300'000;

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
  // host must outlive the import.
  BarFileImport(ImportSettings settings, const api::QuorvaneAPI& host, std::size_t file_count);

  // Reads one file and queues it; sends the batch when it is full.
  void add(const std::filesystem::path& path);
  // Sends what is left.
  void finish();

  const std::vector<FileOutcome>& outcomes() const { return outcomes_; }
  const std::vector<std::string>& dataset_versions() const { return dataset_versions_; }

 private:
  struct Batch {
    std::string text;                 // the JSON list of items being built
    std::vector<std::size_t> files;   // outcome indexes
    std::size_t rows = 0;
  };

  void queue(std::size_t index, const quant::warehouse::BarFile& file);
  void send(std::string adjustment);  // by value: the batch and its key go away inside
  void settle(Batch& batch, const Json& answer);
  void report_progress();

  ImportSettings settings_;
  const api::QuorvaneAPI& host_;
  std::size_t file_count_;
  std::map<std::string, Batch> batches_;  // by adjustment
  std::vector<FileOutcome> outcomes_;
  std::vector<std::string> dataset_versions_;
  long long rows_imported_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace quorvane::cli
