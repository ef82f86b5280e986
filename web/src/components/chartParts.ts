// Pieces both charts build their options from: the theme's colours, axes on a category of dates,
// value axes, the zoom controls and the point count from which drawing goes fast and plain.
import type { DataZoomComponentOption, GridComponentOption } from "echarts/components";
// Types only: nothing of the full bundle is imported.
import type { XAXisComponentOption, YAXisComponentOption } from "echarts";
import type { marketColors } from "@/shell/settings";

export type ChartColors = ReturnType<typeof marketColors>;

/** Room left of the grids for half of the first date label. */
export const GRID_LEFT_PX = 40;

/** From this many points on, series draw in large mode and nothing is animated. */
export const LARGE_FROM_POINTS = 1000;

/** The main grid above and a lower one beneath it, with `rightPx` kept for the value labels. */
export function stackedGrids(rightPx: number): GridComponentOption[] {
  return [
    { left: GRID_LEFT_PX, right: rightPx, top: 28, bottom: "34%" },
    { left: GRID_LEFT_PX, right: rightPx, top: "70%", bottom: 44 },
  ];
}

/** An axis of dates under grid `gridIndex`; only the lowest axis shows its labels. */
export function dateAxis(dates: readonly string[], colors: ChartColors, gridIndex: number, labels: boolean): XAXisComponentOption {
  return {
    type: "category",
    gridIndex,
    data: dates as string[],
    boundaryGap: true,
    axisLine: { lineStyle: { color: colors.grid } },
    axisTick: { show: false },
    axisLabel: { show: labels, color: colors.muted },
    splitLine: { show: false },
    axisPointer: { label: { show: labels } },
  };
}

/** A value axis on the right of grid `gridIndex` with the given label text. */
export function valueAxis(colors: ChartColors, gridIndex: number, label: (value: number) => string): YAXisComponentOption {
  return {
    type: "value",
    gridIndex,
    scale: true,
    position: "right",
    splitNumber: gridIndex === 0 ? 5 : 2,
    axisLine: { show: false },
    axisLabel: { color: colors.muted, formatter: label },
    splitLine: { lineStyle: { color: colors.grid } },
    axisPointer: { label: { formatter: (p: { value: unknown }) => label(Number(p.value)) } },
  };
}

/** Wheel and drag zoom inside the grids plus a slider beneath, over the axes given. */
export function zoomControls(xAxisIndex: number[], startValue: number, endValue: number, colors: ChartColors): DataZoomComponentOption[] {
  return [
    { type: "inside", xAxisIndex, startValue, endValue, minValueSpan: 5 },
    {
      type: "slider",
      xAxisIndex,
      startValue,
      endValue,
      bottom: 8,
      height: 20,
      borderColor: colors.grid,
      textStyle: { color: colors.muted },
      dataBackground: { lineStyle: { color: colors.muted }, areaStyle: { color: colors.grid } },
    },
  ];
}

/** The first and last index a data-zoom event leaves in view, out of `count` points. */
export function zoomedRange(event: unknown, count: number): { start: number; end: number } {
  const raw = event as { start?: number; end?: number; batch?: { start?: number; end?: number }[] };
  const part = raw.batch?.[0] ?? raw;
  const last = Math.max(0, count - 1);
  const at = (percent: number | undefined, fallback: number) => ((percent ?? fallback) / 100) * last;
  return { start: Math.max(0, Math.floor(at(part.start, 0))), end: Math.min(last, Math.ceil(at(part.end, 100))) };
}

/** The dates a user left in view, kept across a redraw with more or fewer points. */
export interface DateView {
  startDate: string;
  endDate: string;
}

/**
 * The index range to show: the kept view where both its dates are still there, otherwise the last
 * `defaultCount` points (all of them where `defaultCount` is 0).
 */
export function viewRange(dates: readonly string[], view: DateView | null, defaultCount: number): { start: number; end: number } {
  const last = Math.max(0, dates.length - 1);
  const start = view ? dates.indexOf(view.startDate) : -1;
  const end = view ? dates.indexOf(view.endDate) : -1;
  if (start >= 0 && end >= start) return { start, end };
  return { start: defaultCount > 0 ? Math.max(0, dates.length - defaultCount) : 0, end: last };
}

/** The view a chart keeps across redraws: remembered from zoom events, read back as a range. */
export function createViewKeeper() {
  let view: DateView | null = null;
  return {
    range(dates: readonly string[], defaultCount: number) {
      return viewRange(dates, view, defaultCount);
    },
    /** Remembers what a zoom event left in view and answers its index range. */
    remember(event: unknown, dates: readonly string[]): { start: number; end: number } | null {
      const range = zoomedRange(event, dates.length);
      const startDate = dates[range.start];
      const endDate = dates[range.end];
      if (startDate === undefined || endDate === undefined) return null;
      view = { startDate, endDate };
      return range;
    },
  };
}
