#include "desktop/webdriver/market_data_folder.h"

#include "desktop/e2e/desktop_process.h"
#include "support/synthetic_bar_files.h"
#include "support/temp_dir.h"

namespace quorvane::testing {

MarketFolders import_synthetic_market(const std::filesystem::path& cli,
                                      const std::filesystem::path& data_dir,
                                      const std::filesystem::path& scratch,
                                      const bench::SyntheticMarketOptions& market, int imported) {
  MarketFolders folders{false, {}, scratch / "bars", scratch / "more-bars"};
  std::filesystem::create_directories(folders.imported_bars);
  std::filesystem::create_directories(folders.further_bars);
  int index = 0;
  for (const auto& stock : bench::generate_market(market)) {
    bench::write_bar_file(index++ < imported ? folders.imported_bars : folders.further_bars, stock);
  }
  DesktopProcess import(cli, {"import-csv", folders.imported_bars.string()},
                        {{"QUORVANE_APP_DATA_DIR", data_dir.string()}}, scratch);
  folders.imported = import.wait_for_exit() == 0;
  folders.summary = read_text(scratch / "stdout.txt") + read_text(scratch / "stderr.txt");
  return folders;
}

}  // namespace quorvane::testing
