// Multi-page build of the window's pages into resources/pages, where page preparation reads them.
// Relative asset addresses keep the prepared copies working from the data folder under the
// quorvane://app/ scheme.
import { fileURLToPath } from "node:url";
import { resolve } from "node:path";
import vue from "@vitejs/plugin-vue";
import { defineConfig } from "vitest/config";

const here = fileURLToPath(new URL(".", import.meta.url));

export default defineConfig({
  root: here,
  base: "./",
  plugins: [vue()],
  resolve: { alias: { "@": resolve(here, "src") } },
  build: {
    outDir: resolve(here, "../resources/pages"),
    emptyOutDir: true,
    assetsDir: "assets",
    target: "es2020",
    chunkSizeWarningLimit: 1500,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        desk: resolve(here, "quorvane-desk.html"),
        rotation: resolve(here, "sector-rotation-dashboard.html"),
        etf: resolve(here, "etf-dashboard.html"),
      },
    },
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.ts"],
  },
});
