// A data folder holding a small synthetic market, imported from bar files by quorvane-cli the way
// a user imports them, and a second folder of bar files of further stocks for the window to import.
#pragma once
#include <filesystem>
#include <string>

#include "support/synthetic_market.h"

namespace quorvane::testing {

struct MarketFolders {
  bool imported = false;
  std::string summary;                 // the command's standard output and error
  std::filesystem::path imported_bars;  // the files imported into the data folder
  std::filesystem::path further_bars;   // files of the market's other stocks, not imported
};

// Writes one bar file per stock of market: the first `imported` stocks into scratch/bars, which
// cli (quorvane-cli) imports into data_dir, the others into scratch/more-bars.
MarketFolders import_synthetic_market(const std::filesystem::path& cli,
                                      const std::filesystem::path& data_dir,
                                      const std::filesystem::path& scratch,
                                      const bench::SyntheticMarketOptions& market, int imported);

}  // namespace quorvane::testing
