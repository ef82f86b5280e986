/*
 * Brings a run to the point where its paths are known and its log is configured. Both starts first
 * fill closed standard streams, then prepare the paths, then configure the log; the desktop start
 * also removes old logs, may log to the console and writes a banner. The returned context carries
 * the log folder and file chosen here.
 */
#include "shell/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "api/app_identity.h"
#include "common/error.h"
#include "common/log.h"
#include "common/log_setup.h"
#include "shell/app_dir.h"
#include "shell/log_cleanup.h"

namespace quorvane::shell {

namespace {

std::string runtime_description() {
  // Takes the two-digit standard from the macro: 202002 / 100 is 2020, and 2020 % 100 is 20.
  return std::string("运行环境: C++") + std::to_string(__cplusplus / 100 % 100) + " (GCC " +
         __VERSION__ + ")";
}

bool stdout_is_open() { return fcntl(STDOUT_FILENO, F_GETFD) != -1; }

// Points closed standard streams at /dev/null, so that files opened later never take their
// numbers (and printed text never lands in the log file).
void reserve_closed_standard_streams() {
  // open() hands out the lowest free number, so going upwards normally lands on fd itself, which
  // must then stay open; otherwise it is duplicated into place.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

// Resolves the paths and creates the log folder with its parents.
api::HostContext prepare_paths() {
  const auto start = std::chrono::system_clock::now();
  api::HostContext context = api::HostContext::for_data_dir(get_app_dir(), start);
  std::error_code ec;
  std::filesystem::create_directories(context.log_dir, ec);
  if (ec || !std::filesystem::is_directory(context.log_dir)) {
    throw Error("cannot create the log folder " + context.log_dir.string() + ": " +
                (ec ? ec.message() : std::string("not a folder")));
  }
  return context;
}

void write_banner(const api::HostContext& context) {
  log::info(kBannerRule);
  log::info(std::string(api::kAppDisplayName) + " 桌面版启动");
  log::info(runtime_description());
  log::info("日志文件: " + context.log_file.string());
  log::info("启动时间: " + local_iso_micro(std::chrono::system_clock::now()));
}

}  // namespace

bool console_logging_wanted(bool has_stdout) {
  if (!has_stdout) return false;
  const char* quiet = std::getenv(std::string(kQuietConsoleVariable).c_str());
  // Only the exact value "1" silences the console; "0" or "true" does not.
  return quiet == nullptr || std::string_view(quiet) != "1";
}

api::HostContext start_desktop() {
  // Must be asked before the streams are reserved: afterwards a closed stdout points at /dev/null
  // and looks open.
  const bool has_stdout = stdout_is_open();
  reserve_closed_standard_streams();
  api::HostContext context = prepare_paths();
  // Needs the log folder that prepare_paths() made.
  cleanup_old_logs(context.log_dir);
  log::configure_process_log({context.log_file, console_logging_wanted(has_stdout)});
  write_banner(context);
  return context;
}

api::HostContext start_command_line() {
  reserve_closed_standard_streams();
  api::HostContext context = prepare_paths();
  // Console logging stays off here, whatever the quiet variable says.
  log::configure_process_log({context.log_file, false});
  return context;
}

void log_end_of_run() {
  log::info("应用结束时间: " + local_iso_micro(std::chrono::system_clock::now()));
  log::info(kBannerRule);
}

}  // namespace quorvane::shell
