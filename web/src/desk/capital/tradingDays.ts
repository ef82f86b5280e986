// The trading days whose end-of-day files exist at an instant: today once the exchange has
// published (after RANKINGS_PUBLISHED), else from the trading day before.
import { latestTradeDate, shanghaiClock } from "@/rotation/tradingCalendar";

const RANKINGS_PUBLISHED_MINUTES = 16 * 60 + 30;
const MINUTE_MS = 60_000;

/** The midnight (Shanghai time) that starts a YYYYMMDD day. */
function dayStart(dateKey: string): Date {
  return new Date(`${dateKey.slice(0, 4)}-${dateKey.slice(4, 6)}-${dateKey.slice(6, 8)}T00:00:00+08:00`);
}

/** The latest `count` published trading days, newest first. */
export function publishedTradingDays(count: number, at: Date): string[] {
  const clock = shanghaiClock(at);
  let day = latestTradeDate(at);
  if (day === clock.dateKey && clock.minutes < RANKINGS_PUBLISHED_MINUTES) day = latestTradeDate(new Date(dayStart(day).getTime() - MINUTE_MS));
  const days = [day];
  while (days.length < count) {
    const newestKept = days[days.length - 1] as string;
    const before = latestTradeDate(new Date(dayStart(newestKept).getTime() - MINUTE_MS));
    if (before >= newestKept) break;
    days.push(before);
  }
  return days;
}
