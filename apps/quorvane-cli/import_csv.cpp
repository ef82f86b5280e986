// quorvane-cli import-csv [--code CODE] [--name NAME] [--source SOURCE] [--adjustment ADJ] PATH...
// Each PATH is a daily-bar file or a folder of them (the files directly inside, by name). Every
// file is read in the layout its header shows, and the stocks go in batches through the batch
// import of the host operation quant_import_many_stock_bars into the same data directory as the
// desktop app.
// Standard error carries a progress line per batch; standard output the summary: one line per
// file and a total. Exit status: 0 when every file was imported, 3 when a file or a batch was
// refused or skipped (the others are imported all the same), 2 for bad usage or a path that
// does not exist, 1 when start-up failed.
#include "import_csv.h"

#if defined(__linux__)
#include <malloc.h>
#endif

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/bar_file_import.h"
#include "command_host.h"
#include "common/error.h"
#include "common/json.h"
#include "quant/warehouse/codes.h"

namespace quorvane::cli {
namespace {

namespace fs = std::filesystem;

constexpr int kExitUsage = 2;

struct ImportOptions {
  api::BarFileImportOptions settings;
  std::vector<fs::path> paths;
};

int usage(const std::string& message) {
  if (!message.empty()) {
    std::fprintf(stderr, "quorvane-cli: %s\n", message.c_str());
  }
  std::fprintf(stderr,
               "usage: quorvane-cli import-csv [--code CODE] [--name NAME] [--source SOURCE] "
               "[--adjustment qfq|hfq|none] FILE_OR_FOLDER...\n");
  return kExitUsage;
}

// Options after "import-csv"; nullopt (with the message set) when they do not parse.
std::optional<ImportOptions> parse_options(int argc, char** argv, std::string& message) {
  ImportOptions options;
  api::BarFileImportOptions& settings = options.settings;
  const std::map<std::string, std::string*> valued = {{"--code", &settings.code},
                                                      {"--name", &settings.name},
                                                      {"--source", &settings.source},
                                                      {"--adjustment", &settings.adjustment}};
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    const auto option = valued.find(argument);
    if (option != valued.end()) {
      if (i + 1 >= argc) {
        message = argument + " needs a value";
        return std::nullopt;
      }
      *option->second = argv[++i];
    } else if (argument.starts_with("--")) {
      message = "unexpected argument: " + argument;
      return std::nullopt;
    } else {
      options.paths.push_back(argument);
    }
  }
  if (options.paths.empty()) {
    message = "a file or a folder is required";
    return std::nullopt;
  }
  if (!settings.code.empty()) {
    try {
      settings.code = quant::warehouse::normalize_code(Json(settings.code));
    } catch (const Error& error) {
      message = "--code " + settings.code + ": " + error.what();
      return std::nullopt;
    }
  }
  return options;
}

void print_progress(const api::BatchProgress& progress) {
  const double rate =
      progress.seconds > 0.0 ? static_cast<double>(progress.rows_imported) / progress.seconds : 0.0;
  std::fprintf(stderr, "%zu/%zu files, %lld rows, %.0f rows/s\n", progress.files_read,
               progress.file_count, progress.rows_imported, rate);
}

// Prints the summary; the exit status follows from it.
int print_summary(const api::BarFileImportResult& result) {
  const std::string summary = api::bar_file_summary_text(result);
  std::fwrite(summary.data(), 1, summary.size(), stdout);
  const api::BarFileTotals totals = result.totals();
  return totals.refused_files + totals.skipped_files == 0 && totals.imported_files > 0
             ? 0
             : kExitImportRefused;
}

// Batches of bars are allocated and freed over and over: the freed memory stays with the
// process (which ends after the import) instead of going back to the system and faulting in anew.
void keep_freed_memory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

}  // namespace

int run_import_csv(int argc, char** argv) {
  std::string message;
  const auto options = parse_options(argc, argv, message);
  if (!options) return usage(message);
  std::vector<fs::path> files;
  try {
    files = api::bar_files_of(options->paths);
  } catch (const Error& error) {
    return usage(error.what());
  }
  if (files.empty()) {
    std::fprintf(stderr, "quorvane-cli: no file to import in the folders given\n");
    return kExitImportRefused;
  }
  const std::optional<api::HostContext> host = start_command_host();
  if (!host) return kExitStartup;
  keep_freed_memory();
  return print_summary(
      api::import_bar_files(files, options->settings, *host, no_run_control(), print_progress));
}

}  // namespace quorvane::cli
