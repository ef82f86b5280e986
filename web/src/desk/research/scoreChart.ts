// Chart options of an optimisation: every trial's score against one parameter with the best at
// each value joined by a line, and, when two parameters vary, the best score over both as a heat map.
import type { EChartsCoreOption } from "echarts/core";
import type { ChartColors } from "@/components/chartParts";
import { tooltipHtml } from "@/components/tooltip";
import type { OptimizationTrial } from "@/host/documents";
import { formatNumber } from "@/shell/format";
import { bestByValue, scorePoints } from "./trials";

function categoryAxis(name: string, values: readonly string[], colors: ChartColors) {
  return {
    type: "category" as const,
    name,
    nameLocation: "middle" as const,
    nameGap: 26,
    data: values as string[],
    axisLabel: { color: colors.muted },
    nameTextStyle: { color: colors.muted },
    axisLine: { lineStyle: { color: colors.grid } },
  };
}

export function scoreOption(trials: readonly OptimizationTrial[], path: string, colors: ChartColors): EChartsCoreOption {
  const points = scorePoints(trials, path);
  const values = [...new Set(points.map((p) => String(p.value)))];
  const best = bestByValue(points);
  const at = (v: unknown) => values.indexOf(String(v));
  return {
    animation: false,
    grid: { left: 56, right: 20, top: 34, bottom: 44 },
    tooltip: {
      trigger: "item",
      formatter: (p: { data: [number, number, number] }) =>
        tooltipHtml(`第 ${p.data[2]} 组`, [{ label: path, value: values[p.data[0]] ?? "" }, { label: "得分", value: formatNumber(p.data[1], 4) }], colors),
    },
    xAxis: categoryAxis(path, values, colors),
    yAxis: { type: "value", scale: true, boundaryGap: ["8%", "8%"], name: "得分", axisLabel: { color: colors.muted }, nameTextStyle: { color: colors.muted }, splitLine: { lineStyle: { color: colors.grid } } },
    series: [
      { type: "scatter", name: "各组得分", symbolSize: 9, itemStyle: { color: colors.muted }, data: points.map((p) => [at(p.value), p.score, p.trial]) },
      { type: "line", name: "最高得分", symbolSize: 7, itemStyle: { color: colors.accent }, lineStyle: { color: colors.accent }, data: best.map((p) => [at(p.value), p.score, p.trial]) },
    ],
  };
}

export function heatOption(trials: readonly OptimizationTrial[], xPath: string, yPath: string, colors: ChartColors): EChartsCoreOption {
  const xs = [...new Set(scorePoints(trials, xPath).map((p) => String(p.value)))];
  const ys = [...new Set(scorePoints(trials, yPath).map((p) => String(p.value)))];
  const cells = new Map<string, number>();
  for (const t of trials) {
    const key = `${xs.indexOf(String(t.params?.[xPath]))},${ys.indexOf(String(t.params?.[yPath]))}`;
    cells.set(key, Math.max(cells.get(key) ?? -Infinity, t.score));
  }
  const data = [...cells].filter(([key]) => !key.includes("-1")).map(([key, score]) => [...key.split(",").map(Number), score]);
  const scores = data.map((d) => d[2] as number);
  return {
    animation: false,
    grid: { left: 70, right: 90, top: 20, bottom: 44 },
    tooltip: {
      formatter: (p: { data: [number, number, number] }) =>
        tooltipHtml("最高得分", [{ label: xPath, value: xs[p.data[0]] ?? "" }, { label: yPath, value: ys[p.data[1]] ?? "" }, { label: "得分", value: formatNumber(p.data[2], 4) }], colors),
    },
    xAxis: categoryAxis(xPath, xs, colors),
    yAxis: { ...categoryAxis(yPath, ys, colors), nameGap: 50 },
    visualMap: {
      min: Math.min(...scores), max: Math.max(...scores), calculable: true, orient: "vertical", right: 0, top: "middle",
      inRange: { color: [colors.down, colors.grid, colors.up] }, textStyle: { color: colors.muted },
    },
    series: [{ type: "heatmap", data, label: { show: true, color: colors.text, formatter: (p: { data: number[] }) => formatNumber(p.data[2], 1) } }],
  };
}
