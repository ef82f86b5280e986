// Fund-flow alerts between two refreshes of a board ranking: a board that jumps up the ranking or
// draws a large new inflow. The records have the shape the snapshot store keeps.
import type { BoardKind, SectorRow } from "./boardRanking";
import { formatAmount } from "@/shell/format";

export interface MarketAlert {
  level: string;
  label: string;
  type: BoardKind;
  code: string;
  name: string;
  rank: number;
  rankDelta: number;
  flow: number;
  flowDelta: number;
  change: number;
  reason: string;
  text: string;
}

export const RANK_JUMP = 10; // places gained between two refreshes
export const FLOW_SURGE = 5e8; // yuan of new main inflow between two refreshes
const WATCHED_RANKS = 20; // only boards now near the top raise an alert

const KIND_TEXT: Record<BoardKind, string> = { sector: "行业", concept: "概念" };

function ranked(rows: readonly SectorRow[]): SectorRow[] {
  return [...rows].sort((a, b) => (b.changePct ?? -Infinity) - (a.changePct ?? -Infinity));
}

/** The alerts raised by the move from before to now (boards absent before raise nothing). */
export function boardAlerts(kind: BoardKind, before: readonly SectorRow[], now: readonly SectorRow[]): MarketAlert[] {
  const oldRank = new Map(ranked(before).map((r, i) => [r.code, i + 1]));
  const oldFlow = new Map(before.map((r) => [r.code, r.mainInflow]));
  const alerts: MarketAlert[] = [];
  ranked(now).slice(0, WATCHED_RANKS).forEach((row, i) => {
    const rank = i + 1;
    const was = oldRank.get(row.code);
    if (was === undefined) return;
    const rankDelta = was - rank;
    const flowBefore = oldFlow.get(row.code);
    const flowDelta = row.mainInflow !== null && flowBefore != null ? row.mainInflow - flowBefore : 0;
    const jump = rankDelta >= RANK_JUMP;
    const surge = flowDelta >= FLOW_SURGE;
    if (!jump && !surge) return;
    const reason = jump ? `排名上升 ${rankDelta} 位至第 ${rank}` : `主力净流入增加 ${formatAmount(flowDelta)}`;
    alerts.push({
      level: jump && surge ? "strong" : "notice",
      label: jump ? "排名跃升" : "资金涌入",
      type: kind,
      code: row.code,
      name: row.name,
      rank,
      rankDelta,
      flow: row.mainInflow ?? 0,
      flowDelta,
      change: row.changePct ?? 0,
      reason,
      text: `${KIND_TEXT[kind]} ${row.name}：${reason}`,
    });
  });
  return alerts;
}
