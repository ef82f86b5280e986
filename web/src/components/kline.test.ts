// The K-line's pure parts: moving averages, trade placement, bar colours and the option drawn.
import { describe, expect, it } from "vitest";
import type { DailyBar } from "@/host/documents";
import { barTooltipLines, klineOption, movingAverage, tradePoints, type KLineInput } from "./kline";
import { drawToSvg, testColors } from "./chartTesting";

function bars(count: number): DailyBar[] {
  return Array.from({ length: count }, (_, i) => {
    const open = 10 + Math.sin(i / 7);
    const close = i % 5 === 0 ? open : open + Math.cos(i / 3) * 0.3;
    const day = new Date(Date.UTC(2015, 0, 1) + i * 86_400_000).toISOString().slice(0, 10);
    return { date: day, open, close, high: Math.max(open, close) + 0.2, low: Math.min(open, close) - 0.2, volume: 1000 + i, amount: 1e6 + i };
  });
}

function input(list: DailyBar[], extra: Partial<KLineInput> = {}): KLineInput {
  return { bars: list, periods: [5, 10], trades: [], colors: testColors, startValue: 0, endValue: list.length - 1, ...extra };
}

describe("movingAverage", () => {
  it.each([
    [[1, 2, 3, 4, 5], 3, [null, null, 2, 3, 4]],
    [[1, 2], 3, [null, null]],
    [[4, 6], 1, [4, 6]],
    [[], 5, []],
    [[1, 2, 3], 0, [null, null, null]],
  ])("of %j over %i bars is %j", (values, period, expected) => {
    expect(movingAverage(values, period)).toEqual(expected);
  });

  it("stays exact over a long run of prices", () => {
    const closes = Array.from({ length: 5000 }, (_, i) => 10 + (i % 13) * 0.01);
    const ma = movingAverage(closes, 20);
    const direct = closes.slice(4980).reduce((a, b) => a + b, 0) / 20;
    expect(ma[4999]).toBeCloseTo(direct, 10);
  });
});

describe("tradePoints", () => {
  it("places trades at their bar and leaves out dates without one", () => {
    const list = bars(3);
    const trades = [
      { date: list[1]!.date, side: "buy" as const, price: 10.5 },
      { date: list[2]!.date, side: "sell" as const, price: 11 },
      { date: "1999-01-01", side: "buy" as const, price: 9 },
    ];
    expect(tradePoints(list, trades)).toEqual({ buy: [[1, 10.5]], sell: [[2, 11]] });
  });
});

describe("klineOption", () => {
  it("colours flat bars and their volume as rising", () => {
    const option = klineOption(input(bars(10)));
    const series = option.series as { name: string; data: unknown[]; itemStyle?: Record<string, string> }[];
    expect(series[0]!.itemStyle).toMatchObject({ color: testColors.up, color0: testColors.down, borderColorDoji: testColors.up });
    const [upVolume, downVolume] = [series[1]!.data, series[2]!.data];
    expect(upVolume[0]).toBe(1000); // bar 0 closes at its open
    expect(downVolume[0]).toBe("-");
    upVolume.forEach((v, i) => expect(v === "-").toBe(downVolume[i] !== "-"));
  });

  it("draws 2,500 bars in large mode, and never animates", () => {
    const longOption = klineOption(input(bars(2500), { startValue: 2380, endValue: 2499 }));
    expect(longOption.animation).toBe(false);
    expect((longOption.series as { large?: boolean }[])[0]!.large).toBe(true);
    expect(drawToSvg(longOption)).toContain("<path");
    expect(klineOption(input(bars(50))).animation).toBe(false);
  });

  it("draws averages and trade markers as their own series", () => {
    const list = bars(80);
    const option = klineOption(input(list, { trades: [{ date: list[70]!.date, side: "sell", price: 10 }] }));
    const names = (option.series as { name: string }[]).map((s) => s.name);
    expect(names).toEqual(["K线", "成交量", "成交量(跌)", "MA5", "MA10", "买入", "卖出"]);
    expect(drawToSvg(option)).toContain("<path");
  });
});

describe("barTooltipLines", () => {
  it("shows prices, the change against the previous close, averages and the trades of the bar", () => {
    const list: DailyBar[] = [
      { date: "2024-01-02", open: 10, high: 10, low: 10, close: 10, volume: 1e5, amount: 1.2e8 },
      { date: "2024-01-03", open: 10, high: 11.5, low: 9.9, close: 11, volume: 2e5, amount: 2.2e8 },
    ];
    const at = input(list, { periods: [2], trades: [{ date: "2024-01-03", side: "buy", price: 10.2 }] });
    const lines = barTooltipLines(at, [movingAverage([10, 11], 2)], 1);
    const text = Object.fromEntries(lines.map((l) => [l.label, l.value]));
    expect(text).toMatchObject({ 收盘: "11.0000", 涨跌幅: "+10.00%", 成交额: "2.20亿", MA2: "10.5000", 买入: "10.2000" });
    expect(lines.find((l) => l.label === "涨跌幅")?.tone).toBe("up");
    expect(barTooltipLines(at, [], 5)).toEqual([]);
  });
});
