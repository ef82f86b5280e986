#include "desktop/webdriver/market_data_folder.h"

#include "desktop/e2e/desktop_process.h"
#include "support/synthetic_bar_files.h"
#include "support/temp_dir.h"

namespace quorvane::testing {

MarketImport import_synthetic_market(const std::filesystem::path& cli,
                                     const std::filesystem::path& data_dir,
                                     const std::filesystem::path& scratch,
                                     const bench::SyntheticMarketOptions& market) {
  const std::filesystem::path bars = scratch / "bars";
  std::filesystem::create_directories(bars);
  for (const auto& stock : bench::generate_market(market)) bench::write_bar_file(bars, stock);
  DesktopProcess import(cli, {"import-csv", bars.string()},
                        {{"QUORVANE_APP_DATA_DIR", data_dir.string()}}, scratch);
  const std::optional<int> status = import.wait_for_exit();
  return {status == 0, read_text(scratch / "stdout.txt") + read_text(scratch / "stderr.txt"),
          bars};
}

}  // namespace quorvane::testing
