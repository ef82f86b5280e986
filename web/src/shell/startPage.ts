// Starting a page: styles, settings, the Vue app, and the line that tells the log (and the
// end-to-end runs) that the page has drawn its first content.
import { createApp, type Component } from "vue";
import "./theme.css";
import { loadSettings } from "./settings";

/** Mounts root once the settings are applied (so the first frame has the right theme). */
export async function startPage(root: Component): Promise<void> {
  const started = performance.now();
  await loadSettings().catch(() => undefined);
  createApp(root).mount("#app");
  (window as { quorvanePageStartedMs?: number }).quorvanePageStartedMs = performance.now() - started;
}

let announced = false;

/** Logs readyLine after the next two frames, i.e. once the page's content is on screen. Once. */
export function announceReady(readyLine: string): void {
  if (announced) return;
  announced = true;
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      const marker = document.createElement("div");
      marker.hidden = true;
      marker.dataset.testid = "page-ready";
      document.body.appendChild(marker);
      console.info(readyLine);
    }),
  );
}
