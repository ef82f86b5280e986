// The option of a small chart of a few series over categories (days, periods, minutes): bars
// coloured by sign where asked, lines otherwise, one value axis, an axis tooltip of every series.
import type { ComposeOption } from "echarts/core";
import type { BarSeriesOption, LineSeriesOption } from "echarts/charts";
import type { GridComponentOption, LegendComponentOption, TooltipComponentOption } from "echarts/components";
import type { ChartColors } from "./chartParts";
import { pointedIndex, tooltipHtml } from "./tooltip";
import { direction } from "@/shell/format";

export type SeriesChartOption = ComposeOption<BarSeriesOption | LineSeriesOption | GridComponentOption | LegendComponentOption | TooltipComponentOption>;

export interface ChartSeries {
  name: string;
  kind: "bar" | "line";
  values: readonly (number | null)[];
  /** Bars above zero take the rising colour and bars below the falling one. */
  signed?: boolean;
  color?: string;
}

export interface SeriesChartInput {
  categories: readonly string[];
  series: readonly ChartSeries[];
  format: (value: number) => string;
  colors: ChartColors;
  legend: boolean;
}

function barData(s: ChartSeries, colors: ChartColors): BarSeriesOption["data"] {
  return s.values.map((v) => {
    if (v === null) return "-";
    if (!s.signed) return v;
    return { value: v, itemStyle: { color: v >= 0 ? colors.up : colors.down } };
  });
}

function seriesOption(s: ChartSeries, colors: ChartColors): BarSeriesOption | LineSeriesOption {
  // A signed series' legend shows the rising colour its positive bars take.
  const color = s.color ?? (s.signed ? colors.up : colors.accent);
  if (s.kind === "bar") return { type: "bar", name: s.name, data: barData(s, colors), itemStyle: { color }, barMaxWidth: 18 };
  return { type: "line", name: s.name, data: s.values.map((v) => (v === null ? "-" : v)), showSymbol: false, connectNulls: false, lineStyle: { width: 1.5 }, itemStyle: { color: s.color } };
}

export function seriesChartOption(input: SeriesChartInput): SeriesChartOption {
  const { colors, categories, series, format } = input;
  const lines = (index: number) =>
    series.map((s) => {
      const v = s.values[index];
      return { label: s.name, value: v === null || v === undefined ? "-" : format(v), tone: s.signed ? direction(v) : undefined };
    });
  return {
    animation: false,
    legend: input.legend ? { top: 0, left: 8, textStyle: { color: colors.muted } } : undefined,
    grid: { left: 28, right: 8, top: input.legend ? 28 : 12, bottom: 4, containLabel: true },
    xAxis: { type: "category", data: categories as string[], axisLabel: { color: colors.muted }, axisLine: { lineStyle: { color: colors.grid } }, axisTick: { show: false } },
    // Bars are read from zero; lines alone may zoom to their range.
    yAxis: { type: "value", position: "right", scale: series.every((s) => s.kind === "line"), axisLabel: { color: colors.muted, formatter: (v: number) => format(v) }, splitLine: { lineStyle: { color: colors.grid } } },
    tooltip: {
      trigger: "axis",
      backgroundColor: colors.grid,
      borderColor: colors.grid,
      textStyle: { color: colors.text },
      formatter: (params) => tooltipHtml(categories[pointedIndex(params)] ?? "", lines(pointedIndex(params)), colors),
    },
    series: series.map((s) => seriesOption(s, colors)),
  };
}
