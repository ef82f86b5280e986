// What the start page's buttons do to the working lists: a limit-up stock watched, pooled or
// planned, pools and plans edited, alerts read. Each edit goes through the dashboard state whole.
import { ref } from "vue";
import { notify } from "@/shell/notices";
import type { LimitUpRow } from "./limitUpPool";
import type { useWorkspace } from "./useWorkspace";
import {
  addPlan, addPoolMember, addStockWatch, createPool, markAlertsSeen, removeAlert, removePlan, removePool,
  removePoolMember, removeStockWatch, setPlanStatus, typedCode, type PlanDraft, type StockAlert, type StockPool, type Workspace,
} from "./workspace";

const LIMIT_UP_POOL_NAME = "涨停观察";

/** The pool a stock from the limit-up list goes to: the last one changed, or a new one. */
function targetPool(ws: Workspace, now: number): StockPool {
  const newest = [...ws.stockPools].sort((a, b) => b.updatedAt - a.updatedAt)[0];
  if (newest) return newest;
  const pool = createPool(ws, LIMIT_UP_POOL_NAME, "从涨停池加入的股票", now);
  pool.sourceType = "limit-up";
  return pool;
}

export function usePageActions(workspace: ReturnType<typeof useWorkspace>) {
  const planDraft = ref<{ code: string; name: string; reason: string } | null>(null);
  const edit = workspace.edit;
  const poolById = (ws: Workspace, id: string) => {
    const pool = ws.stockPools.find((p) => p.id === id);
    if (!pool) throw new Error("股票池已不存在");
    return pool;
  };

  async function onStock(action: "watch" | "pool" | "plan", row: LimitUpRow) {
    if (action === "plan") {
      planDraft.value = { code: row.code, name: row.name, reason: row.reason || row.industry };
      return;
    }
    if (action === "watch") {
      if (await edit("加入自选", (ws) => addStockWatch(ws, { code: row.code, name: row.name, industry: row.industry }))) {
        notify("info", `已加入自选：${row.name}`);
      }
      return;
    }
    let poolName = "";
    const member = { code: row.code, name: row.name, industry: row.industry, source: "limit-up", addedAt: Date.now() };
    const kept = await edit("加入股票池", (ws) => {
      const pool = targetPool(ws, Date.now());
      addPoolMember(pool, member, Date.now());
      poolName = pool.name;
    });
    if (kept) notify("info", `已加入股票池“${poolName}”：${row.name}`);
  }

  return {
    planDraft,
    onStock,
    removeStock: (code: string) => edit("移除自选股", (ws) => removeStockWatch(ws, code)),
    createPool: (name: string, description: string) => edit("新建股票池", (ws) => void createPool(ws, name, description, Date.now())),
    addCodeToPool: (id: string, text: string) =>
      edit("加入股票池", (ws) => {
        const code = typedCode(text);
        addPoolMember(poolById(ws, id), { code, name: code, industry: "", source: "manual", addedAt: Date.now() }, Date.now());
      }),
    removeMember: (id: string, code: string) => edit("移出股票池", (ws) => removePoolMember(poolById(ws, id), code, Date.now())),
    removePool: (id: string) => edit("删除股票池", (ws) => removePool(ws, id)),
    addPlan: (draft: PlanDraft) => edit("添加交易计划", (ws) => void addPlan(ws, draft, Date.now())),
    planStatus: (id: string, status: string) =>
      edit("修改计划状态", (ws) => {
        const plan = ws.tradePlans.find((p) => p.id === id);
        if (plan) setPlanStatus(plan, status, Date.now());
      }),
    removePlan: (id: string) => edit("删除交易计划", (ws) => removePlan(ws, id)),
    alertsSeen: () => edit("标记提醒已读", markAlertsSeen),
    removeAlert: (alert: StockAlert) => edit("删除提醒", (ws) => removeAlert(ws, alert)),
  };
}
