#include "plugin/python_plugin_worker_session.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "common/error.h"
#include "common/json_reading.h"
#include "common/text.h"
#include "plugin/host_plugin_validator.h"
#include "plugin/signal_reading.h"
#include "plugin/worker_json.h"

namespace quorvane::plugin {
namespace {

namespace strategy = quant::strategy;

constexpr std::size_t kDeadWorkerLines = 3;
constexpr std::size_t kInvalidOutputChars = 200;
constexpr const char* kNotRunning = "Python plugin worker is not running";

double session_timeout(std::optional<double> timeout) {
  const double value = timeout.value_or(0.0);
  if (value == 0.0 || !std::isfinite(value)) return std::max(1.0, strategy::kPluginTimeoutSeconds);
  return std::max(1.0, value);
}

// The worker's "error" text of a refused request, or the fallback.
std::string answer_error(const Json& answer, const char* fallback) {
  const Json& error = member_or_null(answer, "error");
  return truthy(error) ? text_form(error) : fallback;
}

// The worker's message of a script that failed while it ran. Where the worker traced the failure
// to a line of the script, the message names it the way the checks name theirs; a line outside
// the script is ignored.
std::string script_failure(const Json& answer, const char* fallback, std::string_view code) {
  const std::string message = answer_error(answer, fallback);
  const Json& line = member_or_null(answer, "line");
  if (!line.is_number_integer()) return message;
  const long long number = line.get<long long>();
  const auto lines = static_cast<long long>(std::count(code.begin(), code.end(), '\n')) + 1;
  if (number < 1 || number > lines) return message;
  return fmt::format("专业Python策略运行错误：第 {} 行 {}", number, message);
}

bool answer_ok(const Json& answer) { return member_or_null(answer, "ok") == Json(true); }

Json script_code(const Json& dsl) {
  for (const char* holder : {"plugin", "python"}) {
    const Json& code = member_or_null(member_or_null(dsl, holder), "code");
    if (truthy(code)) return code;
  }
  for (const char* key : {"code", "pythonCode"}) {
    const Json& code = member_or_null(dsl, key);
    if (truthy(code)) return code;
  }
  return Json();
}

// The field names of the universe's bars, from its first bar (none without bars).
Json universe_fields(const strategy::BarsByCode& bars) {
  Json fields = Json::array();
  for (const strategy::UniverseBars& entry : bars) {
    if (entry.first >= entry.bars->size()) continue;
    const Json bar = entry.bars->bar_json(entry.first);
    for (const auto& item : bar.items()) fields.push_back(item.key());
    break;
  }
  return fields;
}

// One bar as the array of its values, in the order of its fields.
void append_bar_row(std::string& line, const Json& bar) {
  line += '[';
  bool first = true;
  for (const auto& item : bar.items()) {
    if (!first) line += ',';
    first = false;
    line += worker_json(item.value());
  }
  line += ']';
}

}  // namespace

std::string dead_worker_message(const std::vector<std::string>& error_tail) {
  std::string message = "Python plugin worker exited unexpectedly";
  const std::size_t first =
      error_tail.size() > kDeadWorkerLines ? error_tail.size() - kDeadWorkerLines : 0;
  std::string joined;
  for (std::size_t i = first; i < error_tail.size(); ++i) {
    if (error_tail[i].empty()) continue;
    if (!joined.empty()) joined += "; ";
    joined += error_tail[i];
  }
  return joined.empty() ? message : message + ": " + joined;
}

std::unique_ptr<PythonPluginWorkerSession> PythonPluginWorkerSession::from_dsl(
    const Json& dsl, std::shared_ptr<platform::Platform> platform, std::optional<double> timeout,
    WorkerCommand command) {
  const Json& parameters = member_or_null(dsl, "parameters");
  return std::make_unique<PythonPluginWorkerSession>(
      script_code(dsl), parameters.is_object() ? parameters : Json::object(), timeout,
      std::move(platform), std::move(command));
}

PythonPluginWorkerSession::PythonPluginWorkerSession(const Json& code, Json parameters,
                                                     std::optional<double> timeout,
                                                     std::shared_ptr<platform::Platform> platform,
                                                     WorkerCommand command)
    : code_(validate_python_plugin_strategy_code(code)),
      parameters_(parameters.is_object() ? std::move(parameters) : Json::object()),
      timeout_(session_timeout(timeout)),
      platform_(std::move(platform)),
      command_(std::move(command)) {}

PythonPluginWorkerSession::~PythonPluginWorkerSession() { close(false); }

void PythonPluginWorkerSession::open() {
  if (process_) return;
  process_ = std::make_unique<WorkerProcess>(*platform_, command_);
  Json answer;
  try {
    answer = request({{"type", "init"}, {"code", code_}, {"parameters", parameters_}});
  } catch (...) {
    close(true);
    throw;
  }
  if (!answer_ok(answer)) {
    close(true);
    throw Error(script_failure(answer, "Python plugin worker init failed", code_));
  }
}

void PythonPluginWorkerSession::throw_dead_worker() {
  throw Error(ErrorKind::kRuntime, dead_worker_message(process_->error_tail()));
}

Json PythonPluginWorkerSession::request(const Json& payload, std::optional<double> timeout) {
  return exchange(worker_json(payload) + "\n",
                  std::max(1.0, timeout.value_or(0.0) == 0.0 ? timeout_ : *timeout));
}

Json PythonPluginWorkerSession::exchange(std::string_view line_out, double limit) {
  if (!process_) throw Error(ErrorKind::kRuntime, kNotRunning);
  if (!process_->running()) throw_dead_worker();
  if (!process_->write(line_out)) throw_dead_worker();

  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(limit));
  const OutputLine line = process_->next_line(deadline);
  switch (line.kind) {
    case OutputLine::kTimedOut:
      close(true);
      throw Error(ErrorKind::kTimeout,
                  fmt::format("Python plugin strategy timed out after {:.1f}s", limit));
    case OutputLine::kTooLong:
      close(true);
      throw Error(ErrorKind::kRuntime,
                  fmt::format("Python plugin worker answer is longer than {} bytes",
                              WorkerProcess::kMaxOutputLineBytes));
    case OutputLine::kEnd:
      throw_dead_worker();
    case OutputLine::kLine:
      break;
  }
  Json answer;
  try {
    answer = parse_json(line.text);
  } catch (const std::exception&) {
    throw Error(ErrorKind::kRuntime, "Python plugin worker returned invalid output: " +
                                         utf8_cut(line.text, kInvalidOutputChars));
  }
  if (!answer.is_object()) return {{"ok", false}, {"error", "invalid worker response"}};
  return answer;
}

long long PythonPluginWorkerSession::set_universe(const Json& bars_by_code) {
  return universe_answer(
      worker_json({{"type", "set_universe"}, {"barsByCode", bars_by_code}}) + "\n");
}

long long PythonPluginWorkerSession::set_universe(const strategy::BarsByCode& bars) {
  // Every prepared bar has the same fields in the same order, so the field names travel once and
  // each bar as the array of its values; the worker zips them back into maps. The whole universe
  // never exists as a tree. A code given twice keeps its first place with its last bars, as in
  // the object form.
  std::string line = R"({"type":"set_universe","fields":)";
  line += worker_json(universe_fields(bars));
  line += R"(,"rowsByCode":{)";
  for (std::size_t c = 0; c < bars.size(); ++c) {
    const strategy::UniverseBars& entry = bars[c];
    if (c > 0) line += ',';
    line += worker_json(Json(entry.code));
    line += ":[";
    for (std::size_t i = entry.first; i < entry.bars->size(); ++i) {
      if (i > entry.first) line += ',';
      append_bar_row(line, entry.bars->bar_json(i));
    }
    line += ']';
  }
  line += "}}\n";
  return universe_answer(line);
}

long long PythonPluginWorkerSession::universe_answer(std::string_view line) {
  const Json answer = exchange(line, std::max(timeout_, kPluginUniverseTimeoutSeconds));
  if (!answer_ok(answer)) throw Error(answer_error(answer, "Python plugin universe load failed"));
  const Json& symbols = member_or_null(answer, "symbols");
  return symbols.is_number_integer() ? symbols.get<long long>() : 0;
}

Json PythonPluginWorkerSession::call(const strategy::PluginCall& request) {
  Json payload = {{"type", "call"},
                  {"selectedTickers", request.selected_tickers},
                  {"indices", request.indices},
                  {"positions", request.positions},
                  {"signalDate", request.signal_date},
                  {"profile", request.profile},
                  {"maxSingleWeight", request.max_single_weight},
                  {"maxTotalExposure", request.max_total_exposure}};
  if (request.history_window) payload["historyWindow"] = std::max(0LL, *request.history_window);
  const Json answer = this->request(payload);
  if (!answer_ok(answer)) throw Error(script_failure(answer, "Python plugin strategy failed", code_));
  const Json& signals = member_or_null(answer, "signals");
  return signals.is_array() ? signals : Json::array();
}

void PythonPluginWorkerSession::close(bool kill) noexcept {
  if (!process_) return;
  if (kill) {
    // A worker that overran its limit gets no grace: the limit holds to well within a second.
    process_->kill();
  } else {
    if (process_->running()) process_->write("{\"type\":\"close\"}\n");
    process_->terminate(kPluginWorkerExitGrace);
  }
  process_.reset();
}

namespace {

// The strategy layer's view of one session.
class WorkerPluginSession : public strategy::PluginSession {
 public:
  explicit WorkerPluginSession(std::unique_ptr<PythonPluginWorkerSession> session)
      : session_(std::move(session)) {}

  void set_universe(const strategy::BarsByCode& bars) override { session_->set_universe(bars); }

  strategy::PluginSignals call(const strategy::PluginCall& request) override {
    return read_plugin_signals(session_->call(request));
  }

 private:
  std::unique_ptr<PythonPluginWorkerSession> session_;
};

}  // namespace

std::string WorkerPluginRunner::validate_code(const Json& code) const {
  return validate_python_plugin_strategy_code(code);
}

std::unique_ptr<strategy::PluginSession> WorkerPluginRunner::open(const Json& dsl,
                                                                  double timeout_seconds) const {
  auto session = PythonPluginWorkerSession::from_dsl(dsl, platform_, timeout_seconds, command_);
  session->open();
  return std::make_unique<WorkerPluginSession>(std::move(session));
}

}  // namespace quorvane::plugin
