// Oscillator series of a position's technical risk: MACD, KDJ and Williams %R, one value per bar.
#pragma once
#include <span>
#include <vector>

namespace quorvane::quant::portfolio {

inline constexpr int kKdjWindowBars = 9;
inline constexpr int kWilliamsWindowBars = 14;

struct MacdSeries {
  std::vector<double> dif;
  std::vector<double> dea;
  std::vector<double> hist;  // (dif - dea) * 2
};

struct KdjSeries {
  std::vector<double> k;
  std::vector<double> d;
  std::vector<double> j;
};

// EMA12 and EMA26 both start at the first close, DEA at 0. Empty closes give empty series.
MacdSeries technical_macd(std::span<const double> closes);

// K and D start at 50; RSV is 50 over a flat window. REQUIRES: equal lengths, window >= 1.
KdjSeries technical_kdj(std::span<const double> highs, std::span<const double> lows,
                        std::span<const double> closes, int window = kKdjWindowBars);

// -100 .. 0; -50 over a flat window. REQUIRES: equal lengths, window >= 1.
std::vector<double> technical_wr(std::span<const double> highs, std::span<const double> lows,
                                 std::span<const double> closes,
                                 int window = kWilliamsWindowBars);

}  // namespace quorvane::quant::portfolio
