// What the start page's buttons do to the working lists: a limit-up stock watched, pooled or
// planned, pools and plans edited, alerts read. Each edit goes through the dashboard state whole.
import { ref } from "vue";
import { fetchText } from "@/host/client";
import { notify, showError } from "@/shell/notices";
import { boardMembersUrl, readBoardMembers, type BoardKind } from "./boardRanking";
import type { LimitUpRow } from "./limitUpPool";
import type { useWorkspace } from "./useWorkspace";
import {
  MEMBER_CAP, addPlan, addPoolMember, addStockWatch, createPool, markAlertsSeen, removeAlert, removePlan, removePool,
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

  /** A board's member stocks, fetched through the proxy, kept as a new stock pool. */
  async function poolFromBoard(board: { type: BoardKind; code: string; name: string }) {
    let members;
    try {
      members = readBoardMembers(await fetchText(boardMembersUrl(board.code), { quiet: true }));
    } catch (e) {
      showError(`获取 ${board.name} 的成分股`, e);
      return;
    }
    const now = Date.now();
    const kept = await edit("保存板块股票池", (ws) => {
      const pool = createPool(ws, `${board.name}成分股`, `${board.type === "concept" ? "概念" : "行业"}板块 ${board.code}`, now);
      pool.sourceType = board.type;
      pool.members = members.slice(0, MEMBER_CAP).map((m) => ({ ...m, industry: board.type === "sector" ? board.name : "", source: board.code, addedAt: now }));
    });
    if (kept) notify("info", `已新建股票池“${board.name}成分股”：${members.length} 只`);
  }

  return {
    planDraft,
    onStock,
    poolFromBoard,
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
