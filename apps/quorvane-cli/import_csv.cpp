// quorvane-cli import-csv --code CODE [--name NAME] [--source SOURCE] [--adjustment ADJ] FILE
// Imports one stock's daily bars from a CSV file through the host operation
// quant_import_stock_bars, into the same data directory as the desktop app.
// Prints one summary line; exit status 0 when imported, 1 when the import was refused or
// start-up failed, 2 for bad usage or an unreadable file.
#include "import_csv.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "api/quorvane_api.h"
#include "common/error.h"
#include "common/json.h"
#include "csv_bars.h"
#include "platform/system_platform.h"
#include "app/startup.h"

namespace {

using quorvane::Json;

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
constexpr const char* kDefaultSource = "csv";
constexpr const char* kDefaultAdjustment = "qfq";

struct ImportOptions {
  std::string code;
  std::string name;
  std::string source = kDefaultSource;
  std::string adjustment = kDefaultAdjustment;
  std::string file;
};

int usage(const std::string& message) {
  if (!message.empty()) {
    std::fprintf(stderr, "quorvane-cli: %s\n", message.c_str());
  }
  std::fprintf(stderr,
               "usage: quorvane-cli import-csv --code CODE [--name NAME] [--source SOURCE] "
               "[--adjustment qfq|hfq|none] FILE.csv\n"
               "       FILE.csv: header date,open,high,low,close,volume,amount"
               "[,change_pct][,turnover]\n");
  return kExitUsage;
}

// Options after "import-csv"; nullopt (with the message set) when they do not parse.
std::optional<ImportOptions> parse_options(int argc, char** argv, std::string& message) {
  ImportOptions options;
  const std::map<std::string, std::string*> valued = {{"--code", &options.code},
                                                      {"--name", &options.name},
                                                      {"--source", &options.source},
                                                      {"--adjustment", &options.adjustment}};
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    const auto option = valued.find(argument);
    if (option != valued.end()) {
      if (i + 1 >= argc) {
        message = argument + " needs a value";
        return std::nullopt;
      }
      *option->second = argv[++i];
    } else if (argument.starts_with("--") || !options.file.empty()) {
      message = "unexpected argument: " + argument;
      return std::nullopt;
    } else {
      options.file = argument;
    }
  }
  if (options.code.empty() || options.file.empty()) {
    message = "--code and a CSV file are required";
    return std::nullopt;
  }
  return options;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int report(const Json& answer) {
  if (!answer.value("ok", false)) {
    std::fprintf(stderr, "quorvane-cli: import refused: %s\n",
                 answer.value("error", std::string("unknown error")).c_str());
    return kExitRefused;
  }
  std::printf("imported %s %s: %lld rows, %lld invalid, %lld duplicate, quality %s, dataset %s\n",
              answer.value("code", std::string()).c_str(), answer.value("name", std::string()).c_str(),
              answer.value("importedRows", 0LL), answer.value("invalidRows", 0LL),
              answer.value("duplicateRows", 0LL),
              answer["quality"].value("passed", false) ? "passed" : "warning",
              answer.value("datasetVersion", std::string()).c_str());
  return 0;
}

}  // namespace

int run_import_csv(int argc, char** argv) {
  using namespace quorvane;
  std::string message;
  const auto options = parse_options(argc, argv, message);
  if (!options) {
    return usage(message);
  }
  const auto text = read_file(options->file);
  if (!text) {
    return usage("cannot read " + options->file);
  }
  Json bars;
  try {
    bars = cli::bars_from_csv(*text);
  } catch (const Error& error) {
    return usage(error.what());
  }
  try {
    const api::QuorvaneAPI host({app::start_command_line(), platform::make_system_platform()});
    const api::Answer answer = host.call(
        "quant_import_stock_bars",
        Json::array({options->code, options->name, std::move(bars), options->source,
                     options->adjustment}));
    return report(parse_json(answer.text));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quorvane-cli: %s\n", error.what());
    return kExitRefused;
  }
}
