// The host's handle on one plugin worker process for the span of one operation: starting it and
// loading the script, strictly sequential requests with a per-request time limit, and ending it
// (asked to close, terminated, killed) whatever way the operation ends.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "plugin/worker_process.h"
#include "quant/strategy/plugin_runner.h"

namespace quorvane::plugin {

// Shortest wait for a "set_universe" answer, in seconds.
inline constexpr double kPluginUniverseTimeoutSeconds = 20.0;
// How long a terminated worker may take to exit before it is killed.
inline constexpr std::chrono::milliseconds kPluginWorkerExitGrace{1500};

// Failures: Error of kind kInvalidInput (the host check, or the worker's answer of an error),
// kRuntime (not running, died, answered nonsense) or kTimeout (then the worker is killed).
class PythonPluginWorkerSession {
 public:
  // The code is the first non-empty of plugin.code, python.code, code and pythonCode; the
  // parameters a copy of the document's "parameters" object.
  static std::unique_ptr<PythonPluginWorkerSession> from_dsl(
      const Json& dsl, std::shared_ptr<platform::Platform> platform,
      std::optional<double> timeout = std::nullopt, WorkerCommand command = default_worker_command());

  // Checks the code with the host check (throwing before any process exists). The timeout is
  // at least 1 second; absent or 0 gives the default. The worker starts on platform.
  PythonPluginWorkerSession(const Json& code, Json parameters, std::optional<double> timeout,
                            std::shared_ptr<platform::Platform> platform,
                            WorkerCommand command = default_worker_command());
  // close() without kill.
  ~PythonPluginWorkerSession();
  PythonPluginWorkerSession(const PythonPluginWorkerSession&) = delete;
  PythonPluginWorkerSession& operator=(const PythonPluginWorkerSession&) = delete;

  // Starts the worker and loads the script. On a refused "init" the worker is killed and the
  // worker's error (or "Python plugin worker init failed") is thrown.
  void open();

  // Sends one request and returns its answer object. timeout: absent or 0 gives the session's.
  Json request(const Json& payload, std::optional<double> timeout = std::nullopt);
  // Sends the bars of every code (an object from code to bar array); returns the worker's count.
  long long set_universe(const Json& bars_by_code);
  // The same for prepared bars, written straight into the request line: the field names once,
  // then each bar as the array of its values ("fields" and "rowsByCode").
  long long set_universe(const quant::strategy::BarsByCode& bars);
  // The raw signal maps of one evaluation (an array); the runner's sessions read them into
  // typed signals.
  Json call(const quant::strategy::PluginCall& request);
  // Ends the worker and whatever it started: without kill, asks it to close and gives it
  // kPluginWorkerExitGrace before the kill; with kill, kills its group at once. Safe to call
  // more than once. Never throws.
  void close(bool kill = false) noexcept;

  const std::string& code() const { return code_; }
  const Json& parameters() const { return parameters_; }
  double timeout() const { return timeout_; }

 private:
  [[noreturn]] void throw_dead_worker();
  // Sends one request line (ending in a newline) and returns its answer object.
  Json exchange(std::string_view line, double limit);
  long long universe_answer(std::string_view line);

  std::string code_;
  Json parameters_;
  double timeout_;
  std::shared_ptr<platform::Platform> platform_;
  WorkerCommand command_;
  std::unique_ptr<WorkerProcess> process_;
};

// The dead-worker message from the last lines of the worker's error stream.
std::string dead_worker_message(const std::vector<std::string>& error_tail);

// The strategy layer's runner: one worker process per opened session, started on platform.
class WorkerPluginRunner : public quant::strategy::PluginRunner {
 public:
  explicit WorkerPluginRunner(std::shared_ptr<platform::Platform> platform,
                              WorkerCommand command = default_worker_command())
      : platform_(std::move(platform)), command_(std::move(command)) {}
  // The host check (validate_python_plugin_strategy_code).
  std::string validate_code(const Json& code) const override;
  std::unique_ptr<quant::strategy::PluginSession> open(const Json& dsl,
                                                       double timeout_seconds) const override;

 private:
  std::shared_ptr<platform::Platform> platform_;
  WorkerCommand command_;
};

}  // namespace quorvane::plugin
