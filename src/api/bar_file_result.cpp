#include "api/bar_file_result.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <string_view>

namespace quorvane::api {
namespace {

using State = FileOutcome::State;

std::string_view state_name(State state) {
  static constexpr std::array<std::string_view, 5> kNames = {"pending", "imported", "refused",
                                                             "skipped", "cancelled"};
  return kNames[static_cast<std::size_t>(state)];
}

long long imported_rows(const FileOutcome& outcome) {
  return outcome.state == State::kImported ? outcome.rows : 0;
}

Json file_document(const FileOutcome& outcome) {
  Json refusals = Json::array();
  for (const auto& refusal : outcome.refusals) {
    refusals.push_back({{"line", refusal.line}, {"reason", refusal.reason}});
  }
  return {{"file", outcome.path.filename().string()},
          {"state", state_name(outcome.state)},
          {"code", outcome.code},
          {"name", outcome.name},
          {"layout", outcome.layout},
          {"adjustment", outcome.adjustment},
          {"importedRows", imported_rows(outcome)},
          {"refusedRows", outcome.refused_rows},
          {"refusals", std::move(refusals)},
          {"reason", outcome.reason}};
}

Json totals_document(const BarFileTotals& totals) {
  return {{"importedFiles", totals.imported_files}, {"refusedFiles", totals.refused_files},
          {"skippedFiles", totals.skipped_files},   {"cancelledFiles", totals.cancelled_files},
          {"importedRows", totals.imported_rows},   {"refusedRows", totals.refused_rows}};
}

// " (line 4: reason; line 5: reason; ...)" for the refusals kept, "..." when there were more.
std::string refusals_text(const FileOutcome& outcome) {
  std::string text;
  for (const auto& refusal : outcome.refusals) {
    text += fmt::format("{}line {}: {}", text.empty() ? " (" : "; ", refusal.line, refusal.reason);
  }
  if (!text.empty()) {
    text += outcome.refused_rows > static_cast<long long>(outcome.refusals.size()) ? "; ...)" : ")";
  }
  return text;
}

std::string outcome_line(const FileOutcome& outcome) {
  const std::string file = outcome.path.string();
  if (outcome.state == State::kSkipped) {
    return fmt::format("{}: skipped: {}\n", file, outcome.reason);
  }
  const std::string stock =
      fmt::format("{}{} [{}, {}]", outcome.code.empty() ? "no code" : outcome.code,
                  outcome.name.empty() ? "" : " " + outcome.name, outcome.layout,
                  outcome.adjustment);
  const std::string refused =
      fmt::format("{} rows refused{}", outcome.refused_rows, refusals_text(outcome));
  if (outcome.state == State::kImported) {
    return fmt::format("{}: {}: {} rows imported, {}\n", file, stock, outcome.rows, refused);
  }
  // Refused and cancelled files alike: the reason says which.
  return fmt::format("{}: {}: refused: {}; {}\n", file, stock, outcome.reason, refused);
}

}  // namespace

BarFileTotals BarFileImportResult::totals() const {
  BarFileTotals totals;
  for (const FileOutcome& outcome : outcomes) {
    totals.imported_files += outcome.state == State::kImported;
    totals.refused_files += outcome.state == State::kRefused;
    totals.skipped_files += outcome.state == State::kSkipped;
    totals.cancelled_files += outcome.state == State::kCancelled;
    totals.imported_rows += imported_rows(outcome);
    totals.refused_rows += outcome.refused_rows;
  }
  return totals;
}

Json bar_file_result_document(const BarFileImportResult& result) {
  Json files = Json::array();
  Json skipped = Json::array();
  for (const FileOutcome& outcome : result.outcomes) {
    if (outcome.state == State::kSkipped) {
      skipped.push_back({{"file", outcome.path.filename().string()}, {"reason", outcome.reason}});
    } else {
      files.push_back(file_document(outcome));
    }
  }
  return {{"ok", true},
          {"cancelled", result.cancelled},
          {"fileCount", result.file_count},
          {"files", std::move(files)},
          {"skipped", std::move(skipped)},
          {"datasetVersions", result.dataset_versions},
          {"totals", totals_document(result.totals())}};
}

std::string bar_file_summary_text(const BarFileImportResult& result) {
  std::string text;
  for (const FileOutcome& outcome : result.outcomes) text += outcome_line(outcome);
  const BarFileTotals totals = result.totals();
  const std::string versions = fmt::format("{}", fmt::join(result.dataset_versions, ", "));
  text += fmt::format(
      "imported {} of {} files: {} rows, {} rows refused, {} files refused, {} skipped; dataset {}",
      totals.imported_files, result.outcomes.size(), totals.imported_rows, totals.refused_rows,
      totals.refused_files, totals.skipped_files, versions.empty() ? "unchanged" : versions);
  return text + "\n";
}

}  // namespace quorvane::api
