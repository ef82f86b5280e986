#include "fetch_bars.h"

#include <optional>

#include "api/bar_fetch.h"
#include "command_host.h"
#include "common/error.h"
#include "import_csv.h"
#include "terminal_progress.h"

namespace quorvane::cli {
namespace {

constexpr int kExitUsage = 2;

int usage(std::FILE* err, const std::string& message) {
  if (!message.empty()) std::fprintf(err, "quorvane-cli: %s\n", message.c_str());
  std::fprintf(err,
               "usage: quorvane-cli fetch-bars [--all | CODE...] [--missing] "
               "[--adjustment qfq|hfq|none]\n");
  return kExitUsage;
}

// The request of the host operation; nullopt (with the message set) when they do not parse.
std::optional<Json> request_of(const std::vector<std::string>& arguments, std::string& message) {
  Json request{{"codes", Json::array()}, {"allStored", false}, {"mode", "full"},
               {"adjustment", "qfq"}};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--all") {
      request["allStored"] = true;
    } else if (argument == "--missing") {
      request["mode"] = "missing";
    } else if (argument == "--adjustment" && i + 1 < arguments.size()) {
      request["adjustment"] = arguments[++i];
    } else if (argument.starts_with("--")) {
      message = "unexpected argument: " + argument;
      return std::nullopt;
    } else {
      request["codes"].push_back(argument);
    }
  }
  if (request["codes"].empty() == !request["allStored"].get<bool>()) {
    message = "give stock codes or --all";
    return std::nullopt;
  }
  return request;
}

}  // namespace

int fetch_bars(const std::vector<std::string>& arguments, const api::HostContext& host,
               const RunControl& control, std::FILE* out, std::FILE* err) {
  std::string message;
  const std::optional<Json> request = request_of(arguments, message);
  if (!request) return usage(err, message);
  Json errors = Json::array();
  const api::BarFetchOptions options = api::read_bar_fetch_options(*request, errors);
  api::BarFetchResult result;
  try {
    result = api::fetch_stock_bars(options, std::move(errors), host, control);
  } catch (const Error& error) {
    return usage(err, error.what());
  }
  const std::string summary = api::bar_fetch_summary_text(result);
  std::fwrite(summary.data(), 1, summary.size(), out);
  return result.errors.empty() && !result.cancelled ? 0 : kExitImportRefused;
}

int run_fetch_bars(int argc, char** argv) {
  const std::optional<api::HostContext> host = start_command_host();
  if (!host) return kExitStartup;
  TerminalProgress progress;
  const int status = fetch_bars(std::vector<std::string>(argv + 2, argv + argc), *host,
                                progress.control(), stdout, stderr);
  progress.erase();
  return status;
}

}  // namespace quorvane::cli
