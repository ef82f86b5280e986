// Fetch of daily bars through the host from the local HTTPS test server answering like the K-line
// providers, into an empty data folder.
//   bar_fetch_bench [STOCKS]   default 300 stocks of ten years of bars (2,500 each)
// Prints the wall seconds, stocks and rows per second, with the operation's 4 requests in flight
// and its pause between requests.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/quorvane_api.h"
#include "app/app_paths.h"
#include "common/json.h"
#include "net/test_server.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  using namespace quorvane;
  const int stocks = argc > 1 ? std::atoi(argv[1]) : 300;
  const quorvane::testing::HttpsServer server;
  const quorvane::testing::TempDir data;
  api::HostContext host{app::AppPaths::for_data_dir(data.path(), std::chrono::system_clock::now()),
                        server.platform()};
  host.proxy = quorvane::testing::test_proxy_settings();
  Json codes = Json::array();
  for (int i = 1; i <= stocks; ++i) codes.push_back(std::to_string(688000 + i));
  const api::QuorvaneAPI api(host);
  const auto start = std::chrono::steady_clock::now();
  const Json answer = parse_json(
      api.call("quant_fetch_stock_bars", Json::array({dump_json(Json{{"codes", codes}})})).text);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long long rows = answer.value("importedRows", 0LL);
  std::printf("%d stocks, %lld rows in %.2f s: %.1f stocks/s, %.0f rows/s; failed %zu\n", stocks,
              rows, seconds, stocks / seconds, rows / seconds, answer["failedCodes"].size());
  return answer["failedCodes"].empty() ? 0 : 1;
}
