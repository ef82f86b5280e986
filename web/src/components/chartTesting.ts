// Test support for chart options: fixed colours and a server-side SVG chart that draws an
// option without a canvas, so a broken option fails a test instead of the window.
import { init, use, type EChartsCoreOption } from "echarts/core";
import { BarChart, CandlestickChart, LineChart, ScatterChart } from "echarts/charts";
import { AxisPointerComponent, DataZoomComponent, GridComponent, LegendComponent, TooltipComponent } from "echarts/components";
import { SVGRenderer } from "echarts/renderers";
import type { ChartColors } from "./chartParts";

use([CandlestickChart, BarChart, LineChart, ScatterChart, GridComponent, TooltipComponent, DataZoomComponent, AxisPointerComponent, LegendComponent, SVGRenderer]);

export const testColors: ChartColors = {
  up: "#f00000",
  down: "#00a000",
  text: "#ffffff",
  muted: "#888888",
  grid: "#222222",
  accent: "#0000ff",
};

/** The SVG text an option draws at 800 by 400 pixels. */
export function drawToSvg(option: EChartsCoreOption): string {
  const chart = init(null, undefined, { renderer: "svg", ssr: true, width: 800, height: 400 });
  try {
    chart.setOption(option);
    return chart.renderToSVGString();
  } finally {
    chart.dispose();
  }
}
