// The host's market snapshot store as the start page uses it: save, list, load, delete and a
// stock's limit-up history. Answers are typed here; failures are thrown with the host's message.
import { callJson } from "@/host/client";
import {
  readStoredDay,
  type SnapshotListRow,
  type StockHistoryRecord,
  type StoredDay,
} from "./marketSnapshot";

export interface SaveAnswer {
  path: string;
  history: number;
  skipped?: boolean;
  reason?: string;
}

export function saveSnapshot(document: Record<string, unknown>): Promise<SaveAnswer> {
  return callJson<SaveAnswer>("save_market_snapshot", JSON.stringify(document));
}

export async function listSnapshots(): Promise<SnapshotListRow[]> {
  const answer = await callJson<{ snapshots?: unknown }>("list_market_snapshots");
  return Array.isArray(answer.snapshots) ? (answer.snapshots as SnapshotListRow[]) : [];
}

export async function loadSnapshot(date: string): Promise<StoredDay> {
  const answer = await callJson<{ data?: unknown }>("load_market_snapshot", date);
  return readStoredDay(answer.data, date);
}

export async function deleteSnapshot(date: string): Promise<void> {
  await callJson("delete_market_snapshot", date);
}

export async function findStockHistory(code: string): Promise<StockHistoryRecord[]> {
  const answer = await callJson<{ records?: unknown }>("find_stock_history", code);
  return Array.isArray(answer.records) ? (answer.records as StockHistoryRecord[]) : [];
}

/** The newest stored day, or null when none is stored. */
export async function newestStoredDay(): Promise<StoredDay | null> {
  const [newest] = await listSnapshots();
  return newest ? loadSnapshot(newest.date) : null;
}
