// The capital view: where the market's money goes by board (today, five and ten days, and one
// board's days), and the futures members' net positions over days. Each part opens from its cache
// (the boards from the newest market snapshot when nothing is cached) and then asks the providers.
import { computed, ref, shallowRef } from "vue";
import { newestStoredDay } from "@/rotation/snapshotStore";
import type { BoardKind } from "@/rotation/boardRanking";
import { boardFlowsUrl, readBoardFlows, type BoardFlow } from "../market/boardFlows";
import { dailyFlowUrl, readDailyFlows } from "../market/fundFlow";
import { futuresRankingUrl, readFuturesRanking, type IndexFuture, type RankingDay } from "../market/futuresRanking";
import { boardSecid } from "../market/secid";
import { createAnswerGroup, type AnswerGroupHandle, type PartState } from "../market/useAnswerGroup";
import { publishedTradingDays } from "./tradingDays";

export const RANKING_DAYS = 10;

const boards = createAnswerGroup("events", "board_flows", {
  sector: { url: boardFlowsUrl("sector"), read: readBoardFlows },
  concept: { url: boardFlowsUrl("concept"), read: readBoardFlows },
});
// The boards of the newest stored market day, shown when neither cache nor provider has any.
const snapshotBoards = shallowRef<Record<BoardKind, PartState> | null>(null);

function snapshotPart(rows: readonly Record<string, unknown>[], savedAt: string): PartState {
  const value: BoardFlow[] = rows.map((r) => ({
    code: String(r.code ?? ""), name: String(r.name ?? ""), changePct: typeof r.changePct === "number" ? r.changePct : null,
    main1: typeof r.mainInflow === "number" ? r.mainInflow : null, mainPct1: null, change5: null, main5: null, change10: null, main10: null,
  }));
  return { value, fetchedAt: savedAt, live: false, failure: "" };
}

async function readSnapshotBoards(): Promise<void> {
  const day = await newestStoredDay().catch(() => null);
  if (!day) return;
  snapshotBoards.value = { sector: snapshotPart(day.view.sectors, day.view.savedAt), concept: snapshotPart(day.view.concepts, day.view.savedAt) };
}

function rankingGroup(product: IndexFuture, now: Date): AnswerGroupHandle {
  const days = publishedTradingDays(RANKING_DAYS, now);
  const parts = Object.fromEntries(days.map((d) => [d, { url: futuresRankingUrl(product, d), read: readFuturesRanking, final: true }]));
  return createAnswerGroup("events", `futures_rank_${product}`, parts);
}

export function useCapitalView() {
  const kind = ref<BoardKind>("sector");
  const product = ref<IndexFuture>("IF");
  const board = shallowRef<{ code: string; name: string; group: AnswerGroupHandle } | null>(null);
  const ranking = shallowRef<AnswerGroupHandle>(rankingGroup(product.value, new Date()));

  const boardPart = computed<PartState>(() => {
    const part = boards.state.parts[kind.value] as PartState;
    return part.fetchedAt || !snapshotBoards.value ? part : { ...snapshotBoards.value[kind.value], failure: part.failure };
  });

  async function openBoards(): Promise<void> {
    await boards.open();
    const cachedAny = Object.values(boards.state.parts).some((p) => p.fetchedAt);
    await Promise.all([cachedAny ? Promise.resolve() : readSnapshotBoards(), ranking.value.open()]);
  }

  async function refresh(): Promise<void> {
    await Promise.all([boards.refresh(), ranking.value.refresh(), board.value?.group.refresh()].map((p) => p?.catch(() => undefined)));
  }

  async function chooseBoard(row: BoardFlow): Promise<void> {
    const group = createAnswerGroup("events", `board_${row.code}`, { daily: { url: dailyFlowUrl(boardSecid(row.code)), read: readDailyFlows } });
    board.value = { code: row.code, name: row.name, group };
    await group.open();
    await group.refresh().catch(() => undefined);
  }

  async function chooseProduct(next: IndexFuture): Promise<void> {
    product.value = next;
    ranking.value = rankingGroup(next, new Date());
    await ranking.value.open();
    await ranking.value.refresh().catch(() => undefined);
  }

  /** The ranked days read, oldest first. */
  const rankingDays = computed(() =>
    Object.values(ranking.value.state.parts)
      .map((p) => p.value as RankingDay | null)
      .filter((d): d is RankingDay => d !== null)
      .sort((a, b) => (a.date < b.date ? -1 : 1)),
  );

  return { kind, product, boards, boardPart, board, ranking, rankingDays, openBoards, refresh, chooseBoard, chooseProduct };
}
