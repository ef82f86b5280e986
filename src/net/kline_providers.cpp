#include "net/kline_providers.h"

#include "common/error.h"

namespace quorvane::net {

namespace {

// Allow-list rows (0-based) of the K-line services.
constexpr std::size_t kEastmoneyKlineRow = 4;
constexpr std::size_t kSinaQuoteDataRow = 12;
constexpr std::size_t kTencentKlineRow = 14;

constexpr KlineProvider kProviders[] = {
    {"eastmoney", kEastmoneyKlineRow, true, eastmoney_kline_url, read_eastmoney_kline},
    {"tencent", kTencentKlineRow, true, tencent_kline_url, read_tencent_kline},
    {"sina", kSinaQuoteDataRow, false, sina_kline_url, read_sina_kline},
};

}  // namespace

std::span<const KlineProvider> kline_providers() { return kProviders; }

ProvidedKline fetch_kline(const MarketDataProxy& proxy, const ProxySettings& settings,
                          const KlineRequest& request) {
  std::string failures;
  bool all_unknown = true;
  for (const KlineProvider& provider : kline_providers()) {
    if (!provider.adjusted && request.adjustment != "none") continue;
    if (provider.endpoint_row >= settings.endpoints.size()) continue;
    const std::string url = provider.url(settings.endpoints[provider.endpoint_row].host, request);
    try {
      const std::string body = proxy.get(Json(url), true, nullptr, nullptr);
      return {provider.name, provider.read(body, request)};
    } catch (const std::exception& error) {  // the next provider may serve it
      const auto* known = dynamic_cast<const Error*>(&error);
      all_unknown = all_unknown && known != nullptr && known->kind() == ErrorKind::kNotFound;
      failures += (failures.empty() ? "" : "; ") + std::string(provider.name) + ": " + error.what();
    }
  }
  if (failures.empty()) throw Error("no provider serves the adjustment " + request.adjustment);
  throw Error(all_unknown ? ErrorKind::kNotFound : ErrorKind::kIo, failures);
}

}  // namespace quorvane::net
