// quorvane-cli: the host API from a terminal or a script.
//   quorvane-cli call OPERATION [ARGS_JSON]   ARGS_JSON: JSON array of positional arguments, or -
//                                             to read it from standard input
//   quorvane-cli ops [--typescript]           the operations with their parameters and defaults,
//                                             or their TypeScript declaration for the pages
//   quorvane-cli import-csv ...               daily bars from CSV files
//   quorvane-cli fetch-bars ...               daily bars from the K-line providers
// Standard output carries only the answer and one line break; log lines go to the log file. While
// standard error is a terminal, a long call shows its progress there on one line.
// Exit status: 0 when the operation answered, 2 for bad usage, 1 when start-up failed, 4 when
// standard output could not be written (full or closed); import-csv adds 3 for a refused import.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "api/operation_declaration.h"
#include "api/quorvane_api.h"
#include "app/startup.h"
#include "app/thread_setting.h"
#include "common/error.h"
#include "platform/whole_input.h"
#include "fetch_bars.h"
#include "import_csv.h"
#include "platform/system_platform.h"
#include "plugin/python_plugin_worker_session.h"
#include "plugin/worker_runtime.h"
#include "script/python_script_engine.h"
#include "terminal_progress.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailed = 1;
constexpr int kExitOutputLost = 4;

// The one mapping of failures to exit statuses: the caller's input (an unknown operation,
// unreadable or unbindable arguments) is a usage error; anything else (start-up) a failure.
int exit_status(quorvane::ErrorKind kind) {
  return kind == quorvane::ErrorKind::kInvalidInput ? kExitUsage : kExitFailed;
}

int report(const quorvane::Error& e) {
  std::fprintf(stderr, "quorvane-cli: %s\n", e.what());
  return exit_status(e.kind());
}

int usage_error(const std::string& message) { return report(quorvane::Error(message)); }

int print_usage() {
  std::fprintf(stderr,
               "usage: quorvane-cli call OPERATION [ARGS_JSON|-]\n"
               "       quorvane-cli ops [--typescript]\n"
               "       quorvane-cli import-csv ...\n"
               "       quorvane-cli fetch-bars [--all|CODE...] [--missing] [--adjustment ADJ]\n");
  return kExitUsage;
}

int list_operations(int argc, char** argv) {
  if (argc > 2 && std::string_view(argv[2]) == "--typescript") {
    std::fputs(quorvane::api::typescript_declaration(quorvane::api::operation_list()).c_str(), stdout);
    return 0;
  }
  for (const auto& operation : quorvane::api::operation_list()) {
    std::printf("%s\n", quorvane::api::describe_operation(operation).c_str());
  }
  return 0;
}

// The ARGS_JSON argument parsed; from standard input when it is "-". A file given as standard
// input is mapped, so that its text is not copied before the reading.
quorvane::Json parse_arguments(std::string_view given) {
  if (given != "-") return quorvane::parse_json(given);
  const auto input = quorvane::platform::WholeInput::of_descriptor(STDIN_FILENO);
  if (!input) throw quorvane::Error("cannot read standard input");
  return quorvane::parse_json(input->text());
}

int call_operation(int argc, char** argv) {
  using namespace quorvane;
  if (argc < 3 || argc > 4) return print_usage();
  const std::string_view name = argv[2];
  if (api::find_operation(name) == nullptr) return usage_error("unknown operation: " + std::string(name));
  Json arguments = Json::array();
  if (argc == 4) {
    try {
      arguments = parse_arguments(argv[3]);
    } catch (const std::exception& e) {
      return usage_error(std::string("unreadable ARGS_JSON: ") + e.what());
    }
    if (!arguments.is_array()) return usage_error("ARGS_JSON must be a JSON array");
  }
  try {
    api::HostContext context{app::start_command_line(), platform::make_system_platform()};
    context.script_engine = std::make_shared<script::PythonScriptEngine>();
    context.plugin_runner = std::make_shared<plugin::WorkerPluginRunner>(context.platform);
    context.thread_count = app::configured_thread_count();
    const api::QuorvaneAPI host(std::move(context));
    cli::TerminalProgress progress;
    const std::string answer =
        api::answer_text(host.call(name, std::move(arguments), progress.control()));
    progress.erase();
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  } catch (const Error& e) {
    return report(e);
  } catch (const std::exception& e) {
    return report(Error(ErrorKind::kIo, e.what()));
  }
}

int run_command(int argc, char** argv) {
  if (argc < 2) return print_usage();
  const std::string_view command = argv[1];
  if (command == "call") return call_operation(argc, argv);
  if (command == "ops") return list_operations(argc, argv);
  if (command == "import-csv") return quorvane::cli::run_import_csv(argc, argv);
  if (command == "fetch-bars") return quorvane::cli::run_fetch_bars(argc, argv);
  return print_usage();
}

// A closed standard output would hand its number to the next file opened (the log, say), and the
// answer would be written into that file: it is pointed at /dev/null and reported at the end.
bool guard_closed_stdout() {
  if (::fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF) return false;
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0 && null != STDOUT_FILENO) {
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  return true;
}

// An answer that did not reach standard output is a failure, whatever the command did.
int checked_output(int status, bool stdout_closed) {
  errno = stdout_closed ? EBADF : 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || stdout_closed) {
    const int cause = errno;
    std::fprintf(stderr, "quorvane-cli: cannot write to standard output: %s\n",
                 cause != 0 ? std::strerror(cause) : "write error");
    return kExitOutputLost;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Plugin strategies run in workers started from this same program.
  if (quorvane::app::wants_plugin_worker(argc, argv)) {
    return quorvane::plugin::run_plugin_worker_main();
  }
  // A closed pipe is reported as a failed write, not by a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  const bool stdout_closed = guard_closed_stdout();
  return checked_output(run_command(argc, argv), stdout_closed);
}
