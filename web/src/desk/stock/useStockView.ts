// One stock in three dimensions: opened from the caches and the warehouse first (drawn at once),
// then refreshed through the proxy. Each part keeps the time its answer was fetched, so every
// panel can say how old it is; the two timings are kept for the page to report.
import { nextTick, reactive, shallowRef } from "vue";
import { callJson } from "@/host/client";
import type { StockBarDetail } from "@/host/documents";
import { findStockHistory } from "@/rotation/snapshotStore";
import type { StockHistoryRecord } from "@/rotation/marketSnapshot";
import type { Adjustment } from "../market/providerKline";
import { reportPeriodBefore } from "../market/earningsRadar";
import type { AnswerGroupHandle } from "../market/useAnswerGroup";
import { eventGroup, klineGroup, marketGroup, radarGroup, statementGroup } from "./stockGroups";

export const STORED_BARS = 260;

export interface StockGroups {
  market: AnswerGroupHandle;
  kline: AnswerGroupHandle;
  statements: AnswerGroupHandle;
  events: AnswerGroupHandle;
  radar: AnswerGroupHandle;
}

interface Timings {
  cachedMs: number | null; // choosing the stock to the panels drawn from caches and the warehouse
  refreshedMs: number | null; // choosing it to every provider answer read
}

const view = reactive({
  code: "",
  name: "",
  adjustment: "qfq" as Adjustment,
  period: reportPeriodBefore(new Date()),
  opening: false,
  refreshing: false,
  timings: { cachedMs: null, refreshedMs: null } as Timings,
});
const groups = shallowRef<StockGroups | null>(null);
const stored = shallowRef<StockBarDetail | null>(null);
const history = shallowRef<StockHistoryRecord[]>([]);
let opened = 0; // the latest choice; answers of an older one are dropped

// Resolves once the view's changes have been painted.
function nextFrame(): Promise<void> {
  return nextTick().then(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
}

function groupsOf(code: string): StockGroups {
  return {
    market: marketGroup(code),
    kline: klineGroup(code, view.adjustment),
    statements: statementGroup(code),
    events: eventGroup(code),
    radar: radarGroup(view.period),
  };
}

async function readWarehouse(code: string): Promise<void> {
  const [detail, records] = await Promise.all([
    callJson<StockBarDetail>("quant_get_stock_bars", code, STORED_BARS, view.adjustment === "none" ? "none" : view.adjustment).catch(() => null),
    findStockHistory(code).catch(() => []),
  ]);
  stored.value = detail;
  history.value = records;
}

async function refreshAll(mine: StockGroups): Promise<void> {
  view.refreshing = true;
  try {
    await Promise.all(Object.values(mine).map((g) => g.refresh().catch(() => undefined)));
  } finally {
    view.refreshing = false;
  }
}

export function useStockView() {
  /** Opens a stock: caches and stored bars first, then the providers. */
  async function choose(code: string, name: string): Promise<void> {
    const started = performance.now();
    const ticket = ++opened;
    Object.assign(view, { code, name, opening: true, timings: { cachedMs: null, refreshedMs: null } });
    const mine = groupsOf(code);
    groups.value = mine;
    await Promise.all([...Object.values(mine).map((g) => g.open()), readWarehouse(code)]);
    if (ticket !== opened) return;
    view.opening = false;
    await nextFrame();
    view.timings.cachedMs = Math.round(performance.now() - started);
    console.info(`个股 ${code} 缓存绘制用时 ${view.timings.cachedMs} ms`);
    await refresh(started, ticket);
  }

  async function refresh(started = performance.now(), ticket = opened): Promise<void> {
    const mine = groups.value;
    if (!mine) return;
    await refreshAll(mine);
    if (ticket !== opened) return;
    await nextFrame();
    view.timings.refreshedMs = Math.round(performance.now() - started);
    console.info(`个股 ${view.code} 全部刷新用时 ${view.timings.refreshedMs} ms`);
  }

  /** Changes the adjustment of both K-lines: the stored bars and the provider's. */
  async function adjust(adjustment: Adjustment): Promise<void> {
    if (!groups.value || adjustment === view.adjustment) return;
    view.adjustment = adjustment;
    const kline = klineGroup(view.code, adjustment);
    groups.value = { ...groups.value, kline };
    await Promise.all([kline.open(), readWarehouse(view.code)]);
    await kline.refresh().catch(() => undefined);
  }

  return { view, groups, stored, history, choose, refresh, adjust };
}
