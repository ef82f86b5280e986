// The market snapshot the start page saves and reads back: the document it hands the host, and a
// stored day's file read into what the page draws (the rows exactly as they were saved).
import type { SectorRow } from "./boardRanking";
import type { LimitUpRow } from "./limitUpPool";
import type { MarketAlert } from "./boardAlerts";
import type { MarketSummary } from "./marketSummary";
import { readHealth, type HealthBoard } from "./providerHealth";

/** What the page shows of the market at one moment. */
export interface MarketView {
  tradeDate: string; // YYYYMMDD
  savedAt: string; // ISO local time, to seconds
  summary: MarketSummary | null;
  sectors: SectorRow[];
  concepts: SectorRow[];
  limitUps: LimitUpRow[];
  health: HealthBoard;
  alerts: MarketAlert[];
}

/** One five-minute entry of a stored day's history. */
export interface HistoryEntry {
  bucket: string;
  savedAt: string;
  sectorTop: Array<{ name?: string; changePct?: number | null }>;
  conceptTop: Array<{ name?: string; changePct?: number | null }>;
  limitUpTotal: number;
  limitUpFirst: number;
  limitUpConsecutive: number;
  alerts: Array<{ text?: string }>;
}

export interface StoredDay {
  view: MarketView;
  createdAt: string;
  updatedAt: string;
  history: HistoryEntry[];
}

/** A row of list_market_snapshots. */
export interface SnapshotListRow {
  date: string;
  updatedAt: string;
  size: number;
  sectorCount: number;
  conceptCount: number;
  limitUpCount: number;
  historyCount: number;
  sectorTop: Array<{ name?: string }>;
  conceptTop: Array<{ name?: string }>;
  hotLimitUpBoards: Array<{ name?: string; count?: number }>;
}

/** A record of find_stock_history. */
export interface StockHistoryRecord {
  date: string;
  savedAt: string | null;
  name: string;
  code: string;
  industry: string;
  boardCount: number;
  firstBoardTime: number;
  lastBoardTime: number;
  brokenCount: number;
  sealFund: unknown;
  turnover: unknown;
  reason: string;
  industryReason: string;
  tags: unknown[];
  hotLimitUpBoards: Array<{ name?: string; count?: number }>;
}

/** The document save_market_snapshot receives. */
export function snapshotDocument(view: MarketView, watchList: readonly unknown[]): Record<string, unknown> {
  return {
    savedAt: view.savedAt,
    tradeDate: view.tradeDate,
    summary: view.summary ?? {},
    sectors: view.sectors,
    concepts: view.concepts,
    limitUps: view.limitUps,
    previousLimitUps: [],
    limitUpMeta: { total: view.limitUps.length },
    previousLimitUpMeta: {},
    watchList,
    intradaySnapshots: [],
    sourceHealth: view.health,
    alerts: view.alerts,
  };
}

const objects = <T>(value: unknown): T[] =>
  Array.isArray(value) ? (value.filter((v) => typeof v === "object" && v !== null) as T[]) : [];
const text = (value: unknown): string => (typeof value === "string" ? value : "");
const record = (value: unknown): Record<string, unknown> | null =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;

/** A stored day's file (the data of load_market_snapshot) as the page draws it. */
export function readStoredDay(file: unknown, fallbackDate: string): StoredDay {
  const top = record(file);
  if (!top) throw new Error("快照文件格式无效");
  const latest = record(top.latest) ?? top;
  const summary = record(latest.summary);
  return {
    view: {
      tradeDate: text(top.tradeDate) || text(latest.tradeDate) || fallbackDate,
      savedAt: text(latest.savedAt) || text(top.updatedAt),
      summary: summary && Array.isArray(summary.indices) ? (summary as MarketSummary) : null,
      sectors: objects<SectorRow>(latest.sectors),
      concepts: objects<SectorRow>(latest.concepts),
      limitUps: objects<LimitUpRow>(latest.limitUps),
      health: readHealth(latest.sourceHealth),
      alerts: objects<MarketAlert>(latest.alerts),
    },
    createdAt: text(top.createdAt),
    updatedAt: text(top.updatedAt),
    history: objects<HistoryEntry>(top.history),
  };
}

const pad = (n: number) => String(n).padStart(2, "0");

/** Local time to seconds in the host's timestamp form (YYYY-MM-DDTHH:MM:SS). */
export function localTimestamp(at: Date): string {
  return (
    `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}` +
    `T${pad(at.getHours())}:${pad(at.getMinutes())}:${pad(at.getSeconds())}`
  );
}

/** "20261218" as "2026-12-18". */
export function dateText(key: string): string {
  return /^\d{8}$/.test(key) ? `${key.slice(0, 4)}-${key.slice(4, 6)}-${key.slice(6)}` : key;
}

/** 93000 as "09:30:00"; 0 or nonsense as "-". */
export function boardTimeText(value: unknown): string {
  if (typeof value !== "number" || !Number.isInteger(value) || value <= 0 || value > 235959) return "-";
  const t = String(value).padStart(6, "0");
  return `${t.slice(0, 2)}:${t.slice(2, 4)}:${t.slice(4)}`;
}

/** How long ago a local timestamp was, in words ("3 分钟前", "2 天前"); "" when unreadable. */
export function ageText(savedAt: string, now: Date): string {
  const then = new Date(savedAt);
  const minutes = Math.floor((now.getTime() - then.getTime()) / 60_000);
  if (!savedAt || !Number.isFinite(minutes) || minutes < 0) return "";
  if (minutes < 1) return "刚刚";
  if (minutes < 60) return `${minutes} 分钟前`;
  if (minutes < 24 * 60) return `${Math.floor(minutes / 60)} 小时前`;
  return `${Math.floor(minutes / (24 * 60))} 天前`;
}
