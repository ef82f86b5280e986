// The charts of an exported report, drawn once as SVG text so the file needs no script and no
// network: equity against the benchmark with drawdowns, and the K-line with every trade.
import { init, use, type EChartsCoreOption } from "echarts/core";
import { BarChart, CandlestickChart, LineChart, ScatterChart } from "echarts/charts";
import { DataZoomComponent, GridComponent, LegendComponent, TooltipComponent } from "echarts/components";
import { SVGRenderer } from "echarts/renderers";
import type { ChartColors } from "@/components/chartParts";
import { alignCurves, equityOption } from "@/components/equity";
import { DEFAULT_MA_PERIODS, klineOption, type TradeMarker } from "@/components/kline";
import type { DailyBar, EquityPoint } from "@/host/documents";

use([LineChart, CandlestickChart, BarChart, ScatterChart, GridComponent, LegendComponent, DataZoomComponent, TooltipComponent, SVGRenderer]);

/** A printed page's colours, red up and green down. */
export const REPORT_COLORS: ChartColors = {
  up: "#d9363e", down: "#1a9b57", text: "#1b2333", muted: "#667085", grid: "#e5e9f0", accent: "#1f6feb",
};

const WIDTH = 960;

export function svgOf(option: EChartsCoreOption, height: number): string {
  const chart = init(null, null, { renderer: "svg", ssr: true, width: WIDTH, height });
  try {
    // A printed chart has nothing to zoom.
    chart.setOption({ ...option, dataZoom: [], animation: false });
    return chart.renderToSVGString();
  } finally {
    chart.dispose();
  }
}

export function equitySvg(equity: readonly EquityPoint[], benchmark: readonly EquityPoint[], benchmarkName: string): string {
  if (equity.length === 0) return "";
  const curves = alignCurves(equity, benchmark);
  const option = equityOption({ curves, strategyName: "策略", benchmarkName, colors: REPORT_COLORS, startValue: 0, endValue: curves.dates.length - 1 });
  return svgOf(option as EChartsCoreOption, 380);
}

export function klineSvg(bars: readonly DailyBar[], trades: readonly TradeMarker[]): string {
  if (bars.length === 0) return "";
  const option = klineOption({ bars, periods: DEFAULT_MA_PERIODS, trades, colors: REPORT_COLORS, startValue: 0, endValue: bars.length - 1 });
  return svgOf(option as EChartsCoreOption, 420);
}
