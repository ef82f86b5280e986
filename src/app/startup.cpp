#include "app/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/app_dir.h"
#include "app/app_identity.h"
#include "app/log_setup.h"
#include "common/error.h"
#include "common/log.h"

namespace quorvane::app {

namespace {

std::string runtime_description() {
  return std::string("运行环境: C++") + std::to_string(__cplusplus / 100 % 100) + " (GCC " +
         __VERSION__ + ")";
}

bool stdout_is_open() { return fcntl(STDOUT_FILENO, F_GETFD) != -1; }

// Points closed standard streams at /dev/null, so that files opened later never take their
// numbers (and printed text never lands in the log file).
void reserve_closed_standard_streams() {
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
AppPaths prepare_paths() {
  const auto start = std::chrono::system_clock::now();
  AppPaths context = AppPaths::for_data_dir(get_app_dir(), start);
  std::error_code ec;
  std::filesystem::create_directories(context.log_dir, ec);
  if (ec || !std::filesystem::is_directory(context.log_dir)) {
    throw Error(ErrorKind::kIo, "cannot create the log folder " + context.log_dir.string() + ": " +
                (ec ? ec.message() : std::string("not a folder")));
  }
  return context;
}

void write_banner(const AppPaths& context) {
  log::info(kBannerRule);
  log::info(std::string(kAppDisplayName) + " 桌面版启动");
  log::info(runtime_description());
  log::info("日志文件: " + context.log_file.string());
  log::info("启动时间: " + local_iso_micro(std::chrono::system_clock::now()));
}

}  // namespace

bool wants_plugin_worker(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], kPluginWorkerArgument) == 0) return true;
  }
  return false;
}

bool console_logging_wanted(bool has_stdout) {
  if (!has_stdout) return false;
  const char* quiet = std::getenv(std::string(kQuietConsoleVariable).c_str());
  return quiet == nullptr || std::string_view(quiet) != "1";
}

AppPaths start_desktop() {
  const bool has_stdout = stdout_is_open();
  reserve_closed_standard_streams();
  AppPaths context = prepare_paths();
  cleanup_old_logs(context.log_dir);
  configure_process_log({context.log_file, console_logging_wanted(has_stdout)});
  write_banner(context);
  return context;
}

AppPaths start_command_line() {
  reserve_closed_standard_streams();
  AppPaths context = prepare_paths();
  configure_process_log({context.log_file, false});
  return context;
}

void log_end_of_run() {
  log::info("应用结束时间: " + local_iso_micro(std::chrono::system_clock::now()));
  log::info(kBannerRule);
}

}  // namespace quorvane::app
