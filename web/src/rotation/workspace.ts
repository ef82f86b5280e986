// The user's working lists in the dashboard state: watched stocks, stock pools, trade plans and
// alerts, with the edits the start page offers. Each edit changes the lists in place (the state
// is then written whole) and refuses what the host would drop, with a message.
import type { DashboardState } from "@/host/documents";

export interface StockWatch {
  code: string;
  name: string;
  industry?: string;
}

export interface PoolMember {
  code: string;
  name: string;
  industry: string;
  source: string;
  addedAt: number;
}

export interface StockPool {
  id: string;
  name: string;
  description: string;
  sourceType: string;
  createdAt: number;
  updatedAt: number;
  members: PoolMember[];
  [key: string]: unknown;
}

export const PLAN_STATUSES = ["观察", "持有", "已触发", "已完成", "已失效"] as const;
export const PLAN_SIDES = { buy: "买入", hold: "持有", sell: "卖出" } as const;
export type PlanSide = keyof typeof PLAN_SIDES;

export interface TradePlan {
  id: string;
  code: string;
  name: string;
  source: string;
  side: PlanSide;
  status: string;
  entryRange: string;
  targetPrice: string;
  invalidationPrice: string;
  reason: string;
  note: string;
  createdAt: number;
  updatedAt: number;
  [key: string]: unknown;
}

export interface StockAlert {
  code: string;
  name: string;
  signalId: string;
  label: string;
  message: string;
  createdAt: number;
  seen: boolean;
  [key: string]: unknown;
}

export interface Workspace {
  stockWatchList: StockWatch[];
  stockPools: StockPool[];
  tradePlans: TradePlan[];
  volumePriceAlerts: StockAlert[];
}

export const POOL_CAP = 40;
export const MEMBER_CAP = 500;
export const PLAN_CAP = 160;
export const STOCK_WATCH_CAP = 300;

/** The state's working lists, typed (the state module makes sure each is an array). */
export function workspaceOf(state: DashboardState): Workspace {
  return state as unknown as Workspace;
}

/** A six-digit code from what the user typed ("sh600519", "600519.SH"), or an Error. */
export function typedCode(text: string): string {
  const digits = text.replace(/\D/g, "");
  if (digits.length !== 6) throw new Error(`股票代码应为 6 位数字：${text.trim() || "（空）"}`);
  return digits;
}

/** An identifier the host keeps (letters, digits and "-"), unique among taken. */
export function newId(prefix: string, now: number, taken: ReadonlySet<string>): string {
  let id = `${prefix}-${now.toString(36)}`;
  for (let n = 2; taken.has(id); n++) id = `${prefix}-${now.toString(36)}-${n}`;
  return id;
}

export function addStockWatch(ws: Workspace, stock: StockWatch): void {
  if (ws.stockWatchList.some((s) => s.code === stock.code)) throw new Error(`${stock.name || stock.code} 已在自选股中`);
  if (ws.stockWatchList.length >= STOCK_WATCH_CAP) throw new Error(`自选股最多 ${STOCK_WATCH_CAP} 只`);
  ws.stockWatchList.push(stock.industry ? { ...stock } : { code: stock.code, name: stock.name });
}

export function removeStockWatch(ws: Workspace, code: string): void {
  ws.stockWatchList = ws.stockWatchList.filter((s) => s.code !== code);
}

export function createPool(ws: Workspace, name: string, description: string, now: number): StockPool {
  const clean = name.trim();
  if (!clean) throw new Error("请填写股票池名称");
  if (ws.stockPools.length >= POOL_CAP) throw new Error(`股票池最多 ${POOL_CAP} 个`);
  const pool: StockPool = {
    id: newId("pool", now, new Set(ws.stockPools.map((p) => p.id))),
    name: clean, description: description.trim(), sourceType: "custom", createdAt: now, updatedAt: now, members: [],
  };
  ws.stockPools.push(pool);
  return pool;
}

export function addPoolMember(pool: StockPool, member: PoolMember, now: number): void {
  if (pool.members.some((m) => m.code === member.code)) throw new Error(`${member.name || member.code} 已在股票池“${pool.name}”中`);
  if (pool.members.length >= MEMBER_CAP) throw new Error(`一个股票池最多 ${MEMBER_CAP} 只股票`);
  pool.members.push(member);
  pool.updatedAt = now;
}

export function removePoolMember(pool: StockPool, code: string, now: number): void {
  pool.members = pool.members.filter((m) => m.code !== code);
  pool.updatedAt = now;
}

export function removePool(ws: Workspace, id: string): void {
  ws.stockPools = ws.stockPools.filter((p) => p.id !== id);
}

export type PlanDraft = Pick<TradePlan, "code" | "name" | "side" | "entryRange" | "targetPrice" | "invalidationPrice" | "reason" | "note">;

export function addPlan(ws: Workspace, draft: PlanDraft, now: number): TradePlan {
  if (ws.tradePlans.length >= PLAN_CAP) throw new Error(`交易计划最多 ${PLAN_CAP} 条`);
  const plan: TradePlan = {
    ...draft,
    id: newId("plan", now, new Set(ws.tradePlans.map((p) => p.id))),
    code: typedCode(draft.code),
    source: "start-page", status: "观察", createdAt: now, updatedAt: now,
  };
  ws.tradePlans.unshift(plan);
  return plan;
}

export function setPlanStatus(plan: TradePlan, status: string, now: number): void {
  if (!(PLAN_STATUSES as readonly string[]).includes(status)) throw new Error(`未知的计划状态：${status}`);
  plan.status = status;
  plan.updatedAt = now;
}

export function removePlan(ws: Workspace, id: string): void {
  ws.tradePlans = ws.tradePlans.filter((p) => p.id !== id);
}

export function markAlertsSeen(ws: Workspace): void {
  ws.volumePriceAlerts = ws.volumePriceAlerts.map((a) => ({ ...a, seen: true }));
}

export function removeAlert(ws: Workspace, alert: StockAlert): void {
  ws.volumePriceAlerts = ws.volumePriceAlerts.filter((a) => a !== alert);
}
