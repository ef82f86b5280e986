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

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/startup.h"
#include "bar_file_import.h"
#include "common/error.h"
#include "common/json.h"
#include "platform/system_platform.h"
#include "quant/warehouse/codes.h"

namespace quorvane::cli {
namespace {

namespace fs = std::filesystem;
using State = FileOutcome::State;

constexpr int kExitStartup = 1;
constexpr int kExitUsage = 2;

struct ImportOptions {
  ImportSettings settings;
  std::vector<std::string> paths;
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
  ImportSettings& settings = options.settings;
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

// The files named, folders replaced by the regular files directly inside them in name order
// (hidden ones left out). Nullopt (with the message set) for a path that does not exist.
std::optional<std::vector<fs::path>> files_of(const std::vector<std::string>& paths,
                                              std::string& message) {
  std::vector<fs::path> files;
  for (const std::string& given : paths) {
    std::error_code error;
    const fs::path path(given);
    if (!fs::is_directory(path, error)) {
      if (!fs::exists(path, error)) {
        message = "no such file or folder: " + given;
        return std::nullopt;
      }
      files.push_back(path);
      continue;
    }
    std::vector<fs::path> inside;
    for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(".") && entry.is_regular_file(error)) inside.push_back(entry.path());
    }
    if (error) {
      message = "cannot list " + given + ": " + error.message();
      return std::nullopt;
    }
    std::sort(inside.begin(), inside.end());
    files.insert(files.end(), inside.begin(), inside.end());
  }
  return files;
}

std::string refusals_text(const FileOutcome& outcome) {
  std::string text;
  for (const auto& refusal : outcome.refusals) {
    text += (text.empty() ? " (" : "; ") + std::string("line ") + std::to_string(refusal.line) +
            ": " + refusal.reason;
  }
  if (!text.empty()) {
    text += outcome.refused_rows > static_cast<long long>(outcome.refusals.size()) ? "; ...)" : ")";
  }
  return text;
}

void print_outcome(const FileOutcome& outcome) {
  const std::string file = outcome.path.string();
  if (outcome.state == State::kSkipped) {
    std::printf("%s: skipped: %s\n", file.c_str(), outcome.reason.c_str());
    return;
  }
  const std::string stock = (outcome.code.empty() ? "no code" : outcome.code) +
                            (outcome.name.empty() ? "" : " " + outcome.name) + " [" +
                            outcome.layout + ", " + outcome.adjustment + "]";
  const std::string refused = std::to_string(outcome.refused_rows) + " rows refused" +
                              refusals_text(outcome);
  if (outcome.state == State::kImported) {
    std::printf("%s: %s: %lld rows imported, %s\n", file.c_str(), stock.c_str(), outcome.rows,
                refused.c_str());
  } else {
    std::printf("%s: %s: refused: %s; %s\n", file.c_str(), stock.c_str(), outcome.reason.c_str(),
                refused.c_str());
  }
}

// The summary; the exit status follows from it.
int print_summary(const BarFileImport& import) {
  long long imported = 0, refused = 0, skipped = 0, rows = 0, refused_rows = 0;
  for (const FileOutcome& outcome : import.outcomes()) {
    print_outcome(outcome);
    imported += outcome.state == State::kImported;
    refused += outcome.state == State::kRefused;
    skipped += outcome.state == State::kSkipped;
    rows += outcome.state == State::kImported ? outcome.rows : 0;
    refused_rows += outcome.refused_rows;
  }
  std::string versions;
  for (const std::string& version : import.dataset_versions()) {
    versions += (versions.empty() ? "" : ", ") + version;
  }
  std::printf("imported %lld of %zu files: %lld rows, %lld rows refused, %lld files refused, "
              "%lld skipped; dataset %s\n",
              imported, import.outcomes().size(), rows, refused_rows, refused, skipped,
              versions.empty() ? "unchanged" : versions.c_str());
  return refused + skipped == 0 && imported > 0 ? 0 : kExitImportRefused;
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
  const auto files = files_of(options->paths, message);
  if (!files) return usage(message);
  if (files->empty()) {
    std::fprintf(stderr, "quorvane-cli: no file to import in the folders given\n");
    return kExitImportRefused;
  }
  std::optional<api::HostContext> host;
  try {
    host.emplace(api::HostContext{app::start_command_line(), platform::make_system_platform()});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quorvane-cli: %s\n", error.what());
    return kExitStartup;
  }
  keep_freed_memory();
  BarFileImport import(options->settings, std::move(*host), files->size());
  for (const fs::path& file : *files) {
    import.add(file);
  }
  import.finish();
  return print_summary(import);
}

}  // namespace quorvane::cli
