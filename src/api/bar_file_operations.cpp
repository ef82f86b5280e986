// The window's import of daily-bar files: the files the user picked in the desktop's file dialog,
// named by the dialog's token, read and imported exactly as quorvane-cli import-csv does.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/bar_file_import.h"
#include "api/log_lines.h"
#include "api/operations.h"
#include "api/quant_service.h"
#include "common/error.h"
#include "common/json_reading.h"
#include "common/log.h"
#include "common/numbers.h"
#include "quant/warehouse/codes.h"

namespace quorvane::api::operations {
namespace {

constexpr const char* kUnknownSelectionMessage = "未选择文件或选择已过期";

// The files behind the dialog's token; a token this run never gave out is refused, so the page
// can never name a path itself.
std::vector<std::filesystem::path> chosen_bar_files(const Call& call) {
  const std::shared_ptr<ChosenFiles>& chosen_files = call.context().chosen_files;
  const auto chosen = chosen_files ? chosen_files->find(call.text("selection")) : std::nullopt;
  if (!chosen) throw Error(ErrorKind::kNotFound, kUnknownSelectionMessage);
  return bar_files_of(chosen->paths);
}

// The command line's options: code (normalised, refused when malformed), name, source (default
// "csv") and adjustment (default "qfq"); a missing or false value takes the default.
BarFileImportOptions read_bar_file_import_options(const Json& options) {
  BarFileImportOptions read;
  read.code = text_or(member_or_null(options, "code"), "");
  if (!read.code.empty()) read.code = quant::warehouse::normalize_code(Json(read.code));
  read.name = text_or(member_or_null(options, "name"), "");
  read.source = text_or(member_or_null(options, "source"), read.source);
  read.adjustment = text_or(member_or_null(options, "adjustment"), read.adjustment);
  return read;
}

std::string imported_line(const BarFileImportResult& result) {
  const BarFileTotals totals = result.totals();
  const std::string versions = fmt::format("{}", fmt::join(result.dataset_versions, ","));
  return log_line("[QUANT] imported bar files",
                  {{"files", std::to_string(totals.imported_files)},
                   {"rows", std::to_string(totals.imported_rows)},
                   {"skipped", std::to_string(totals.skipped_files)},
                   {"dataset", versions.empty() ? "None" : versions}});
}

}  // namespace

Operation quant_import_bar_files() {
  return {"quant_import_bar_files", {"selection", {"options_json", "{}"}}, Answer::Kind::json_text,
          FailureForm::error_envelope, [](const Call& call) {
            try {
              const std::vector<std::filesystem::path> files = chosen_bar_files(call);
              const BarFileImportOptions options =
                  read_bar_file_import_options(parse_quant_payload(call.value("options_json")));
              const BarFileImportResult result =
                  import_bar_files(files, options, call.context(), call.control());
              log::info(imported_line(result));
              return Answer::json(bar_file_result_document(result));
            } catch (const std::exception& e) {
              log::warning(call.fill("[QUANT] import bar files failed: {e}", e.what()));
              return Answer::json(error_envelope(e.what()));
            }
          }};
}

}  // namespace quorvane::api::operations
