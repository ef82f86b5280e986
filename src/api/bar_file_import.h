// Daily-bar files read in the layouts of quant/warehouse/bar_file_layouts and imported in batches
// of typed bars through the quant service's batch import (the path of the host operation
// quant_import_many_stock_bars after its reading). quorvane-cli import-csv and the window's file
// import both go through here, so a file is read the same way wherever it comes from.
//
// Batches: one per adjustment, sent when it holds max_batch_files files or max_batch_rows rows,
// and the rest at the end. Each batch is graded and published as one dataset version, in one
// transaction of the service. A batch is written on a second thread while the next files are read;
// one batch at most is being written at any time.
//
// Progress and cancellation: after each file is read, control reports ("files", files read,
// files selected). Cancellation is checked before each file is read and before each batch starts.
// A batch that has started is always finished and stays published; a batch that has not started
// is never written, so no batch is ever half-written. A cancelled import answers what was done:
// cancelled is true, the files of the batches written are imported, the files read but not
// written are marked cancelled, and the files not read yet are left out.
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "api/bar_file_result.h"
#include "api/host_context.h"
#include "common/run_control.h"

namespace quorvane::api {

// A batch is sent when it holds this many files (the batch import's limit) or rows; the rows bound
// the memory a batch holds (two batches at most: one written, one read). Fewer, larger batches
// rebuild the date index fewer times: 200 files of ten years each make one batch.
inline constexpr std::size_t kMaxBatchFiles = 200;
inline constexpr std::size_t kMaxBatchRows = 500'000;

struct BarFileImportOptions {
  std::string code;                // every file is this stock; "" to take each one's from the file
  std::string name;                // every file's stock name; "" likewise
  std::string source = "csv";      // label stored with the bars
  std::string adjustment = "qfq";  // used where the file does not say
  std::size_t max_batch_files = kMaxBatchFiles;  // files that fill a batch (at most kMaxBatchFiles)
  std::size_t max_batch_rows = kMaxBatchRows;    // rows that fill a batch
};

// Where an import stands after a batch was written or refused.
struct BatchProgress {
  std::size_t files_read = 0;  // those waiting for later batches included
  std::size_t file_count = 0;
  long long rows_imported = 0;
  double seconds = 0.0;  // since the import started
};
using BatchListener = std::function<void(const BatchProgress&)>;

// The files named, each folder replaced by the regular files directly inside it in name order
// (hidden ones left out). Throws Error for a path that does not exist or a folder that cannot be
// listed.
std::vector<std::filesystem::path> bar_files_of(const std::vector<std::filesystem::path>& paths);

// Reads and imports the files in order. One bad file never stops the others, and a file that is
// refused or skipped changes nothing stored. The quant service of the host's data directory is
// opened with the first batch. on_batch, when given, is called on this thread after each batch.
BarFileImportResult import_bar_files(const std::vector<std::filesystem::path>& files,
                                     const BarFileImportOptions& options, const HostContext& host,
                                     const RunControl& control = no_run_control(),
                                     const BatchListener& on_batch = {});

}  // namespace quorvane::api
