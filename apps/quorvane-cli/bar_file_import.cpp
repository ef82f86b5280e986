#include "bar_file_import.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "common/error.h"
#include "common/json.h"

namespace quorvane::cli {
namespace {

using quant::warehouse::BarFile;
using quant::warehouse::DailyBar;
using State = FileOutcome::State;

std::optional<std::string> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

long long distinct_dates(const std::vector<DailyBar>& bars) {
  std::vector<std::string_view> dates;
  dates.reserve(bars.size());
  for (const DailyBar& bar : bars) dates.emplace_back(bar.date);
  std::sort(dates.begin(), dates.end());
  return std::unique(dates.begin(), dates.end()) - dates.begin();
}

void append_number(std::string& out, const char* key, double value) {
  out += ",\"";
  out += key;
  out += "\":";
  out += float_repr(value);
}

// One batch item: {"code":..,"name":..,"bars":[{date, open, ... turnover}, ...]}.
void append_item(std::string& out, const std::string& code, const std::string& name,
                 const std::vector<DailyBar>& bars) {
  out += out.empty() ? "[" : ",";
  out += "{\"code\":" + dump_json(Json(code)) + ",\"name\":" + dump_json(Json(name)) +
         ",\"bars\":[";
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const DailyBar& bar = bars[i];
    out += i == 0 ? "{\"date\":\"" : ",{\"date\":\"";
    out += bar.date;
    out += '"';
    append_number(out, "open", bar.open);
    append_number(out, "high", bar.high);
    append_number(out, "low", bar.low);
    append_number(out, "close", bar.close);
    append_number(out, "volume", bar.volume);
    append_number(out, "amount", bar.amount);
    append_number(out, "change_pct", bar.change_pct);
    append_number(out, "turnover", bar.turnover);
    out += '}';
  }
  out += "]}";
}

}  // namespace

BarFileImport::BarFileImport(ImportSettings settings, const api::QuorvaneAPI& host,
                             std::size_t file_count)
    : settings_(std::move(settings)), host_(host), file_count_(file_count) {}

void BarFileImport::add(const std::filesystem::path& path) {
  const std::size_t index = outcomes_.size();
  FileOutcome& outcome = outcomes_.emplace_back();
  outcome.path = path;
  const std::optional<std::string> bytes = read_bytes(path);
  if (!bytes) {
    outcome.state = State::kSkipped;
    outcome.reason = "cannot read the file";
    return;
  }
  BarFile file;
  try {
    file = quant::warehouse::read_bar_file(*bytes, path.filename().string());
  } catch (const std::exception& error) {  // one bad file never stops the others
    outcome.state = State::kSkipped;
    outcome.reason = error.what();
    return;
  }
  queue(index, file);
}

void BarFileImport::queue(std::size_t index, const BarFile& file) {
  FileOutcome& outcome = outcomes_[index];
  outcome.layout = file.layout;
  outcome.code = settings_.code.empty() ? file.code : settings_.code;
  outcome.name = settings_.name.empty() ? file.name : settings_.name;
  outcome.adjustment = file.adjustment.empty() ? settings_.adjustment : file.adjustment;
  outcome.refused_rows = file.refused_rows;
  outcome.refusals = file.refusals;
  if (outcome.code.empty()) {
    outcome.state = State::kRefused;
    outcome.reason = "no stock code in the file or its name; give --code";
    return;
  }
  if (file.bars.empty()) {
    outcome.state = State::kRefused;
    outcome.reason = "no valid daily bars";
    return;
  }
  outcome.rows = distinct_dates(file.bars);
  Batch& batch = batches_[outcome.adjustment];
  append_item(batch.text, outcome.code, outcome.name, file.bars);
  batch.files.push_back(index);
  batch.rows += file.bars.size();
  if (batch.files.size() >= kMaxBatchFiles || batch.rows >= kMaxBatchRows) {
    send(outcome.adjustment);
  }
}

void BarFileImport::finish() {
  while (!batches_.empty()) {
    send(batches_.begin()->first);
  }
}

void BarFileImport::send(std::string adjustment) {
  Batch batch = std::move(batches_.at(adjustment));
  batches_.erase(adjustment);
  batch.text += ']';
  Json answer;
  try {
    const api::Answer reply = host_.call(
        "quant_import_many_stock_bars",
        Json::array({std::move(batch.text), settings_.source, adjustment}));
    answer = parse_json(reply.text);
  } catch (const std::exception& error) {
    answer = Json{{"ok", false}, {"error", error.what()}};
  }
  settle(batch, answer);
  report_progress();
}

// Marks the batch's files with the answer: refused all together, or one by one where the
// answer lists an error for their code.
void BarFileImport::settle(Batch& batch, const Json& answer) {
  const bool ok = answer.value("ok", false);
  std::map<std::string, std::string> failed;
  if (ok) {
    dataset_versions_.push_back(answer.value("datasetVersion", std::string()));
    for (const Json& error : member_or_null(answer, "errors")) {
      failed.emplace(error.value("code", std::string()), error.value("error", std::string()));
    }
  }
  for (const std::size_t index : batch.files) {
    FileOutcome& outcome = outcomes_[index];
    const auto failure = failed.find(outcome.code);
    if (!ok || failure != failed.end()) {
      outcome.state = State::kRefused;
      outcome.reason = ok ? failure->second : answer.value("error", std::string("import refused"));
    } else {
      outcome.state = State::kImported;
      rows_imported_ += outcome.rows;
    }
  }
}

void BarFileImport::report_progress() {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const double rate = seconds > 0.0 ? static_cast<double>(rows_imported_) / seconds : 0.0;
  std::fprintf(stderr, "%zu/%zu files, %lld rows, %.0f rows/s\n", outcomes_.size(), file_count_,
               rows_imported_, rate);
}

}  // namespace quorvane::cli
