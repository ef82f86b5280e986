// The outcome of a daily-bar file import, file by file, and its two renderings: the JSON document
// the pages read and the text summary the command line prints.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.h"
#include "quant/warehouse/bar_file_layouts.h"

namespace quorvane::api {

struct FileOutcome {
  enum class State {
    kPending,    // read and waiting for its batch
    kImported,   // its batch was written and the stock accepted
    kRefused,    // read, but nothing of it stored (no code, no valid bar, the batch refused it)
    kSkipped,    // not read: unreadable, empty, not UTF-8 or GBK, or of no known layout
    kCancelled,  // read, but the import was cancelled before its batch started
  };

  std::filesystem::path path;
  State state = State::kPending;
  std::string layout;
  std::string code;
  std::string name;
  std::string adjustment;
  std::string reason;         // why the file was refused or skipped
  long long rows = 0;         // distinct dates the file gives to the import
  long long refused_rows = 0;
  std::vector<quant::warehouse::RowRefusal> refusals;  // the first few refused rows
};

struct BarFileTotals {
  long long imported_files = 0;
  long long refused_files = 0;
  long long skipped_files = 0;
  long long cancelled_files = 0;
  long long imported_rows = 0;
  long long refused_rows = 0;
};

struct BarFileImportResult {
  std::size_t file_count = 0;          // files selected; more than outcomes when cancelled
  std::vector<FileOutcome> outcomes;   // the files read or skipped, in selection order
  std::vector<std::string> dataset_versions;  // one per batch written
  bool cancelled = false;

  BarFileTotals totals() const;
};

// {"ok": true, "cancelled", "fileCount", "files": [{file, state, code, name, layout, adjustment,
// importedRows, refusedRows, refusals: [{line, reason}], reason}], "skipped": [{file, reason}],
// "datasetVersions", "totals": {importedFiles, refusedFiles, skippedFiles, cancelledFiles,
// importedRows, refusedRows}}. "files" holds the files read (state "imported", "refused" or
// "cancelled"), "skipped" those that could not be; both name a file without its folder.
// "reason" is "" for an imported file.
Json bar_file_result_document(const BarFileImportResult& result);

// One line per file in selection order (a cancelled file as refused, for the reason "cancelled"),
// then the total line with the dataset versions.
std::string bar_file_summary_text(const BarFileImportResult& result);

}  // namespace quorvane::api
