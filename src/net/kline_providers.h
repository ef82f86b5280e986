// The K-line providers of the allow-list, in the order a fetch tries them, and the fetch of one
// stock's daily bars through the market-data proxy, falling back to the next provider when one
// fails.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "net/kline_answer.h"
#include "net/market_data_proxy.h"

namespace quorvane::net {

struct KlineProvider {
  std::string_view name;     // "eastmoney", "tencent", "sina": recorded with the bars
  std::size_t endpoint_row;  // index of its service's row in the allow-list
  bool adjusted;             // serves "qfq" and "hfq" as well as "none"
  std::string (*url)(std::string_view host, const KlineRequest& request);
  KlineAnswer (*read)(std::string_view body, const KlineRequest& request);
};

// Every provider, in the order they are tried.
std::span<const KlineProvider> kline_providers();

struct ProvidedKline {
  std::string_view provider;  // the provider that answered
  KlineAnswer answer;
};

// The stock's bars from the first provider serving the adjustment that answers with a readable
// body, through the proxy (its URL guard, headers, retries and decoding; failures logged
// quietly). Throws Error naming each provider tried with its failure ("eastmoney: unknown code;
// tencent: ..."), of kind kNotFound when every provider said it does not know the code.
ProvidedKline fetch_kline(const MarketDataProxy& proxy, const ProxySettings& settings,
                          const KlineRequest& request);

}  // namespace quorvane::net
