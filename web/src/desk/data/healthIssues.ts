// Why a stock needs review, in words, from the figures of the data-health list.
import type { HealthIssue } from "@/host/documents";

// Fewer bars than this cannot feed a backtest or a signal.
export const MIN_USABLE_BARS = 30;

const num = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function issueReasons(issue: HealthIssue): string[] {
  const reasons: string[] = [];
  if (num(issue.rows) < MIN_USABLE_BARS) reasons.push(`K线过少（${num(issue.rows)} 根）`);
  if (num(issue.weekdayGapCount) > 0) reasons.push(`长缺口 ${num(issue.weekdayGapCount)} 处`);
  if (num(issue.badOhlcRows) > 0) reasons.push(`OHLC 异常 ${num(issue.badOhlcRows)} 行`);
  if (num(issue.negativeVolumeRows) > 0) reasons.push(`负成交量 ${num(issue.negativeVolumeRows)} 行`);
  return reasons.length ? reasons : ["需复核"];
}
