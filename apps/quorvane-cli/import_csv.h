// `quorvane-cli import-csv ...`: daily bars from files and folders into the quant database.
#pragma once

namespace quorvane::cli {

inline constexpr int kExitImportRefused = 3;

int run_import_csv(int argc, char** argv);

}  // namespace quorvane::cli
