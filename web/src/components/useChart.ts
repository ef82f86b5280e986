// One chart's life on an element: created when mounted, resized with its element, drawn again
// when the theme or the colour of rising prices changes, and disposed when unmounted; `onZoom`
// hears the user's zooming and panning.
import { onBeforeUnmount, onMounted, shallowRef, watch, type Ref } from "vue";
import { init, type ECharts } from "echarts/core";
import { settings } from "@/shell/settings";

export function useChart(el: Ref<HTMLElement | null>, draw: (chart: ECharts) => void, onZoom?: (event: unknown) => void) {
  const chart = shallowRef<ECharts | null>(null);
  let observer: ResizeObserver | null = null;

  function redraw(): void {
    if (chart.value) draw(chart.value);
  }

  onMounted(() => {
    if (!el.value) return;
    chart.value = init(el.value, undefined, { renderer: "canvas" });
    if (onZoom) chart.value.on("datazoom", (event: unknown) => onZoom(event));
    if (typeof ResizeObserver !== "undefined") {
      observer = new ResizeObserver(() => chart.value?.resize());
      observer.observe(el.value);
    }
    redraw();
  });

  onBeforeUnmount(() => {
    observer?.disconnect();
    chart.value?.dispose();
    chart.value = null;
  });

  watch(() => [settings.theme, settings.upColor], redraw, { flush: "post" });

  return { chart, redraw };
}
