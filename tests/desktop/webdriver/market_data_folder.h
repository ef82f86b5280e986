// A data folder holding a small synthetic market, imported from bar files by quorvane-cli the way
// a user imports them.
#pragma once
#include <filesystem>
#include <string>

#include "support/synthetic_market.h"

namespace quorvane::testing {

struct MarketImport {
  bool succeeded = false;
  std::string summary;  // the command's standard output and error
  std::filesystem::path bar_folder;  // the files imported
};

// Writes one bar file per stock of market into scratch/bars and imports the folder into
// data_dir with cli (quorvane-cli).
MarketImport import_synthetic_market(const std::filesystem::path& cli,
                                     const std::filesystem::path& data_dir,
                                     const std::filesystem::path& scratch,
                                     const bench::SyntheticMarketOptions& market);

}  // namespace quorvane::testing
