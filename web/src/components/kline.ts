// The K-line chart's data and option: moving averages, candles coloured by close against open,
// volume beneath, buy and sell markers at their bars, and the tooltip of one bar.
import type { ComposeOption } from "echarts/core";
import type { BarSeriesOption, CandlestickSeriesOption, LineSeriesOption, ScatterSeriesOption } from "echarts/charts";
import type {
  DataZoomComponentOption,
  GridComponentOption,
  LegendComponentOption,
  TooltipComponentOption,
} from "echarts/components";
import type { DailyBar } from "@/host/documents";
import { direction, formatAmount, formatNumber, formatPercent, formatPrice } from "@/shell/format";
import { LARGE_FROM_POINTS, dateAxis, stackedGrids, valueAxis, zoomControls, type ChartColors } from "./chartParts";
import { pointedIndex, tooltipHtml, type TooltipLine } from "./tooltip";

export type KLineOption = ComposeOption<
  | CandlestickSeriesOption
  | BarSeriesOption
  | LineSeriesOption
  | ScatterSeriesOption
  | GridComponentOption
  | TooltipComponentOption
  | DataZoomComponentOption
  | LegendComponentOption
>;

/** A trade drawn on the chart: enough of a trade record to place it. */
export interface TradeMarker {
  date: string;
  side: "buy" | "sell";
  price: number;
}

export interface KLineInput {
  bars: readonly DailyBar[];
  periods: readonly number[]; // moving averages, in bars
  trades: readonly TradeMarker[];
  colors: ChartColors;
  startValue: number; // first bar index in view
  endValue: number; // last bar index in view
}

export const DEFAULT_MA_PERIODS: readonly number[] = [5, 10, 20, 60];

/** The mean of the last `period` values at each index; null until that many values exist. */
export function movingAverage(values: readonly number[], period: number): (number | null)[] {
  const out: (number | null)[] = new Array(values.length).fill(null);
  if (period < 1) return out;
  let sum = 0;
  for (let i = 0; i < values.length; i++) {
    sum += values[i] as number;
    if (i >= period) sum -= values[i - period] as number;
    if (i >= period - 1) out[i] = sum / period;
  }
  return out;
}

/** A bar rises (takes the up colour) when it closes at or above its open. */
export function rises(bar: DailyBar): boolean {
  return bar.close >= bar.open;
}

/** Trades as [bar index, price] points per side; trades on dates without a bar are left out. */
export function tradePoints(bars: readonly DailyBar[], trades: readonly TradeMarker[]): Record<TradeMarker["side"], [number, number][]> {
  const indexOf = new Map(bars.map((bar, i) => [bar.date, i]));
  const points: Record<TradeMarker["side"], [number, number][]> = { buy: [], sell: [] };
  for (const trade of trades) {
    const index = indexOf.get(trade.date);
    if (index !== undefined) points[trade.side].push([index, trade.price]);
  }
  return points;
}

/** The tooltip lines of the bar at `index`: prices, change, volume, averages and trades there. */
export function barTooltipLines(input: KLineInput, averages: readonly (number | null)[][], index: number): TooltipLine[] {
  const bar = input.bars[index];
  if (!bar) return [];
  const previous = input.bars[index - 1];
  const change = bar.changePct ?? (previous ? (bar.close / previous.close - 1) * 100 : null);
  const lines: TooltipLine[] = [
    { label: "开盘", value: formatPrice(bar.open) },
    { label: "最高", value: formatPrice(bar.high) },
    { label: "最低", value: formatPrice(bar.low) },
    { label: "收盘", value: formatPrice(bar.close), tone: direction(change) },
    { label: "涨跌幅", value: formatPercent(change), tone: direction(change) },
    { label: "成交量", value: formatAmount(bar.volume) },
    { label: "成交额", value: formatAmount(bar.amount) },
  ];
  input.periods.forEach((period, k) => lines.push({ label: `MA${period}`, value: formatPrice(averages[k]?.[index]) }));
  for (const trade of input.trades) {
    if (trade.date === bar.date) lines.push({ label: trade.side === "buy" ? "买入" : "卖出", value: formatPrice(trade.price) });
  }
  return lines;
}

function candleSeries(input: KLineInput, large: boolean): CandlestickSeriesOption {
  const { up, down } = input.colors;
  return {
    type: "candlestick",
    name: "K线",
    xAxisIndex: 0,
    yAxisIndex: 0,
    data: input.bars.map((b) => [b.open, b.close, b.low, b.high]),
    large,
    largeThreshold: LARGE_FROM_POINTS,
    // A bar with close equal to open counts as rising.
    itemStyle: { color: up, color0: down, borderColor: up, borderColor0: down, borderColorDoji: up },
  };
}

function volumeSeries(input: KLineInput, large: boolean): BarSeriesOption[] {
  const side = (wanted: boolean) => input.bars.map((b) => (rises(b) === wanted ? b.volume : "-"));
  const series = (name: string, data: (number | string)[], color: string): BarSeriesOption => ({
    type: "bar",
    name,
    xAxisIndex: 1,
    yAxisIndex: 1,
    stack: "volume",
    data,
    large,
    largeThreshold: LARGE_FROM_POINTS,
    itemStyle: { color },
  });
  return [series("成交量", side(true), input.colors.up), series("成交量(跌)", side(false), input.colors.down)];
}

function averageSeries(input: KLineInput, averages: (number | null)[][]): LineSeriesOption[] {
  return input.periods.map((period, k) => ({
    type: "line",
    name: `MA${period}`,
    xAxisIndex: 0,
    yAxisIndex: 0,
    data: averages[k] ?? [],
    showSymbol: false,
    smooth: false,
    lineStyle: { width: 1 },
  }));
}

function markerSeries(input: KLineInput): ScatterSeriesOption[] {
  const points = tradePoints(input.bars, input.trades);
  const series = (name: string, data: [number, number][], color: string, rotate: number): ScatterSeriesOption => ({
    type: "scatter",
    name,
    xAxisIndex: 0,
    yAxisIndex: 0,
    data,
    symbol: "triangle",
    symbolRotate: rotate,
    symbolSize: 14,
    itemStyle: { color, borderColor: input.colors.text, borderWidth: 1 },
    z: 5,
  });
  return [series("买入", points.buy, input.colors.up, 0), series("卖出", points.sell, input.colors.down, 180)];
}

/** The whole option of the chart. */
export function klineOption(input: KLineInput): KLineOption {
  const { colors } = input;
  const large = input.bars.length > LARGE_FROM_POINTS;
  const dates = input.bars.map((b) => b.date);
  const averages = input.periods.map((p) => movingAverage(input.bars.map((b) => b.close), p));
  return {
    animation: false, // a research chart is read, not watched: every draw is immediate
    legend: { top: 0, left: 8, textStyle: { color: colors.muted }, data: [...input.periods.map((p) => `MA${p}`), "买入", "卖出"] },
    grid: stackedGrids(64),
    xAxis: [dateAxis(dates, colors, 0, false), dateAxis(dates, colors, 1, true)],
    yAxis: [valueAxis(colors, 0, (v) => formatNumber(v, 2)), valueAxis(colors, 1, formatAmount)],
    axisPointer: { link: [{ xAxisIndex: "all" }] },
    tooltip: {
      trigger: "axis",
      axisPointer: { type: "cross" },
      backgroundColor: colors.grid,
      borderColor: colors.grid,
      textStyle: { color: colors.text },
      formatter: (params) => tooltipHtml(dates[pointedIndex(params)] ?? "", barTooltipLines(input, averages, pointedIndex(params)), colors),
    },
    dataZoom: zoomControls([0, 1], input.startValue, input.endValue, colors),
    series: [candleSeries(input, large), ...volumeSeries(input, large), ...averageSeries(input, averages), ...markerSeries(input)],
  };
}
