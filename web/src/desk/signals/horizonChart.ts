// The chart option of signal performance by horizon: the hit rate as bars on the left axis, the
// average direction return and the favourable and adverse excursions as bars on the right.
import type { ComposeOption } from "echarts/core";
import type { BarSeriesOption } from "echarts/charts";
import type { GridComponentOption, LegendComponentOption, TooltipComponentOption } from "echarts/components";
import type { ChartColors } from "@/components/chartParts";
import { pointedIndex, tooltipHtml } from "@/components/tooltip";
import { direction, formatCount, formatPercent } from "@/shell/format";
import type { HorizonSummary } from "./signalTypes";

export type HorizonChartOption = ComposeOption<BarSeriesOption | GridComponentOption | LegendComponentOption | TooltipComponentOption>;

const RETURN_SERIES: ReadonlyArray<[key: keyof HorizonSummary, name: string]> = [
  ["avgDirectionReturnPct", "平均方向收益"],
  ["avgMfePct", "平均最大有利"],
  ["avgMaePct", "平均最大不利"],
];

function tooltipLines(row: HorizonSummary | undefined) {
  if (!row) return [];
  return [
    { label: "样本", value: formatCount(row.sampleCount) },
    { label: "命中率", value: formatPercent(row.hitRatePct) },
    ...RETURN_SERIES.map(([key, name]) => ({ label: name, value: formatPercent(row[key]), tone: direction(row[key]) })),
  ];
}

export function horizonChartOption(summary: readonly HorizonSummary[], colors: ChartColors): HorizonChartOption {
  const labels = summary.map((s) => `${s.horizon}日`);
  const axisLabel = { color: colors.muted, formatter: (v: number) => `${v}%` };
  return {
    legend: { top: 0, left: 8, textStyle: { color: colors.muted } },
    grid: { left: 48, right: 56, top: 32, bottom: 28 },
    xAxis: { type: "category", data: labels, axisLabel: { color: colors.muted }, axisLine: { lineStyle: { color: colors.grid } } },
    yAxis: [
      { type: "value", min: 0, max: 100, axisLabel, splitLine: { lineStyle: { color: colors.grid } } },
      { type: "value", axisLabel, splitLine: { show: false } },
    ],
    tooltip: {
      trigger: "axis",
      backgroundColor: colors.grid,
      borderColor: colors.grid,
      textStyle: { color: colors.text },
      formatter: (params) => tooltipHtml(labels[pointedIndex(params)] ?? "", tooltipLines(summary[pointedIndex(params)]), colors),
    },
    series: [
      { type: "bar", name: "命中率", yAxisIndex: 0, data: summary.map((s) => s.hitRatePct), itemStyle: { color: colors.accent } },
      ...RETURN_SERIES.map(([key, name], i): BarSeriesOption => ({
        type: "bar",
        name,
        yAxisIndex: 1,
        data: summary.map((s) => s[key] as number),
        itemStyle: { color: [colors.up, colors.muted, colors.down][i] },
      })),
    ],
  };
}
