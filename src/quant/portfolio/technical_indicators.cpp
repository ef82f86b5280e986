#include "quant/portfolio/technical_indicators.h"

#include <algorithm>
#include <cstddef>

namespace quorvane::quant::portfolio {
namespace {

constexpr double kKdjStart = 50.0;
constexpr double kFlatRsv = 50.0;
constexpr double kFlatWilliams = -50.0;

struct Range {
  double highest;
  double lowest;
};

// Highest high and lowest low over bars max(0, i + 1 - window) .. i.
Range window_range(std::span<const double> highs, std::span<const double> lows, std::size_t i,
                   int window) {
  const std::size_t width = static_cast<std::size_t>(window);
  const std::size_t first = i + 1 > width ? i + 1 - width : 0;
  Range range{highs[first], lows[first]};
  for (std::size_t k = first + 1; k <= i; ++k) {
    range.highest = std::max(range.highest, highs[k]);
    range.lowest = std::min(range.lowest, lows[k]);
  }
  return range;
}

}  // namespace

MacdSeries technical_macd(std::span<const double> closes) {
  MacdSeries out;
  if (closes.empty()) return out;
  out.dif.reserve(closes.size());
  out.dea.reserve(closes.size());
  out.hist.reserve(closes.size());
  double ema12 = closes.front();
  double ema26 = closes.front();
  double dea = 0.0;
  for (const double close : closes) {
    ema12 = close * 2.0 / 13.0 + ema12 * 11.0 / 13.0;
    ema26 = close * 2.0 / 27.0 + ema26 * 25.0 / 27.0;
    const double dif = ema12 - ema26;
    dea = dif * 2.0 / 10.0 + dea * 8.0 / 10.0;
    out.dif.push_back(dif);
    out.dea.push_back(dea);
    out.hist.push_back((dif - dea) * 2.0);
  }
  return out;
}

KdjSeries technical_kdj(std::span<const double> highs, std::span<const double> lows,
                        std::span<const double> closes, int window) {
  KdjSeries out;
  double k = kKdjStart;
  double d = kKdjStart;
  for (std::size_t i = 0; i < closes.size(); ++i) {
    const Range range = window_range(highs, lows, i, window);
    const double rsv = range.highest <= range.lowest
                           ? kFlatRsv
                           : (closes[i] - range.lowest) / (range.highest - range.lowest) * 100.0;
    k = (2.0 * k + rsv) / 3.0;
    d = (2.0 * d + k) / 3.0;
    out.k.push_back(k);
    out.d.push_back(d);
    out.j.push_back(3.0 * k - 2.0 * d);
  }
  return out;
}

std::vector<double> technical_wr(std::span<const double> highs, std::span<const double> lows,
                                 std::span<const double> closes, int window) {
  std::vector<double> out;
  out.reserve(closes.size());
  for (std::size_t i = 0; i < closes.size(); ++i) {
    const Range range = window_range(highs, lows, i, window);
    out.push_back(range.highest <= range.lowest
                      ? kFlatWilliams
                      : (range.highest - closes[i]) / (range.highest - range.lowest) * -100.0);
  }
  return out;
}

}  // namespace quorvane::quant::portfolio
