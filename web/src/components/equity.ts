// The equity chart's data and option: the benchmark aligned to the strategy's dates, drawdowns in
// per cent below zero, and the tooltip of one date.
import type { ComposeOption } from "echarts/core";
import type { LineSeriesOption } from "echarts/charts";
import type { DataZoomComponentOption, GridComponentOption, LegendComponentOption, TooltipComponentOption } from "echarts/components";
import type { EquityPoint } from "@/host/documents";
import { direction, formatAmount, formatMoney, formatPercent } from "@/shell/format";
import { LARGE_FROM_POINTS, dateAxis, stackedGrids, valueAxis, zoomControls, type ChartColors } from "./chartParts";
import { pointedIndex, tooltipHtml, type TooltipLine } from "./tooltip";

export type EquityOption = ComposeOption<LineSeriesOption | GridComponentOption | TooltipComponentOption | DataZoomComponentOption | LegendComponentOption>;

export interface AlignedCurves {
  dates: string[];
  strategy: number[];
  benchmark: (number | null)[]; // null before the benchmark's first date
}

/**
 * The benchmark on the strategy's dates: its value on the same date, or its last value before it
 * where it has none that day. Both curves are in date order.
 */
export function alignCurves(strategy: readonly EquityPoint[], benchmark: readonly EquityPoint[]): AlignedCurves {
  const aligned: (number | null)[] = [];
  let j = 0;
  let last: number | null = null;
  for (const point of strategy) {
    while (j < benchmark.length && (benchmark[j] as EquityPoint).date <= point.date) last = (benchmark[j++] as EquityPoint).equity;
    aligned.push(last);
  }
  return { dates: strategy.map((p) => p.date), strategy: strategy.map((p) => p.equity), benchmark: aligned };
}

/** The fall from the highest value so far, in per cent (0 at a new high, negative below it). */
export function drawdownPct(values: readonly (number | null)[]): (number | null)[] {
  let peak = -Infinity;
  return values.map((value) => {
    if (value === null || !Number.isFinite(value)) return null;
    peak = Math.max(peak, value);
    return peak > 0 ? (value / peak - 1) * 100 : null;
  });
}

export interface EquityInput {
  curves: AlignedCurves;
  strategyName: string;
  benchmarkName: string;
  colors: ChartColors;
  startValue: number; // first date index in view
  endValue: number; // last date index in view
}

function hasBenchmark(curves: AlignedCurves): boolean {
  return curves.benchmark.some((v) => v !== null);
}

interface Drawdowns {
  strategy: (number | null)[];
  benchmark: (number | null)[];
}

/** The tooltip lines of the date at `index`. */
export function equityTooltipLines(input: EquityInput, drawdowns: Drawdowns, index: number): TooltipLine[] {
  const { curves, strategyName, benchmarkName } = input;
  if (index < 0 || index >= curves.dates.length) return [];
  const start = curves.strategy[0] ?? null;
  const value = curves.strategy[index] ?? null;
  const change = start && value !== null ? (value / start - 1) * 100 : null;
  const lines: TooltipLine[] = [
    { label: strategyName, value: formatMoney(value) },
    { label: "累计收益", value: formatPercent(change), tone: direction(change) },
    { label: "回撤", value: formatPercent(drawdowns.strategy[index]), tone: direction(drawdowns.strategy[index]) },
  ];
  if (hasBenchmark(curves)) {
    lines.push({ label: benchmarkName, value: formatMoney(curves.benchmark[index]) });
    lines.push({ label: `${benchmarkName}回撤`, value: formatPercent(drawdowns.benchmark[index]), tone: direction(drawdowns.benchmark[index]) });
  }
  return lines;
}

interface LineSpec {
  name: string;
  data: (number | null)[];
  grid: number; // 0 the curves, 1 the drawdowns
  color: string;
  area?: boolean;
  dashed?: boolean;
}

function line(spec: LineSpec, large: boolean): LineSeriesOption {
  return {
    type: "line",
    name: spec.name,
    xAxisIndex: spec.grid,
    yAxisIndex: spec.grid,
    data: spec.data,
    showSymbol: false,
    sampling: large ? "lttb" : undefined,
    lineStyle: { width: 1.5, color: spec.color, type: spec.dashed ? "dashed" : "solid" },
    itemStyle: { color: spec.color },
    areaStyle: spec.area ? { color: spec.color, opacity: 0.25 } : undefined,
  };
}

function curveSeries(input: EquityInput, drawdowns: Drawdowns, large: boolean): LineSeriesOption[] {
  const { curves, colors, strategyName, benchmarkName } = input;
  const specs: LineSpec[] = [
    { name: strategyName, data: curves.strategy, grid: 0, color: colors.accent },
    { name: `${strategyName}回撤`, data: drawdowns.strategy, grid: 1, color: colors.down, area: true },
  ];
  if (hasBenchmark(curves)) {
    specs.push({ name: benchmarkName, data: curves.benchmark, grid: 0, color: colors.muted, dashed: true });
    specs.push({ name: `${benchmarkName}回撤`, data: drawdowns.benchmark, grid: 1, color: colors.muted, dashed: true });
  }
  return specs.map((spec) => line(spec, large));
}

/** The whole option of the chart. */
export function equityOption(input: EquityInput): EquityOption {
  const { curves, colors } = input;
  const large = curves.dates.length > LARGE_FROM_POINTS;
  const drawdowns = { strategy: drawdownPct(curves.strategy), benchmark: drawdownPct(curves.benchmark) };
  return {
    animation: false, // a research chart is read, not watched: every draw is immediate
    legend: { top: 0, left: 8, textStyle: { color: colors.muted } },
    grid: stackedGrids(72),
    xAxis: [dateAxis(curves.dates, colors, 0, false), dateAxis(curves.dates, colors, 1, true)],
    yAxis: [valueAxis(colors, 0, formatAmount), { ...valueAxis(colors, 1, (v) => formatPercent(v)), max: 0, scale: false }],
    axisPointer: { link: [{ xAxisIndex: "all" }] },
    tooltip: {
      trigger: "axis",
      backgroundColor: colors.grid,
      borderColor: colors.grid,
      textStyle: { color: colors.text },
      formatter: (params) => tooltipHtml(curves.dates[pointedIndex(params)] ?? "", equityTooltipLines(input, drawdowns, pointedIndex(params)), colors),
    },
    dataZoom: zoomControls([0, 1], input.startValue, input.endValue, colors),
    series: curveSeries(input, drawdowns, large),
  };
}
