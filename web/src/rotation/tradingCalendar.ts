// China's A-share trading calendar and hours, read in Asia/Shanghai time whatever the machine's
// own zone: weekends and the exchanges' holiday closures are closed, trading runs 9:30–11:30 and
// 13:00–15:00.

/** Shanghai keeps UTC+8 all year (no summer time), so a fixed offset is exact. */
const SHANGHAI_OFFSET_MS = 8 * 3600_000;

/**
 * Weekdays on which the Shanghai and Shenzhen exchanges are closed, from the State Council's
 * public-holiday notices as the exchanges republish them each December. The exchanges never open
 * on a weekend, including the make-up working days of the notices, so only weekdays are listed.
 * A year missing from the table is read as weekends only: add the next year when its notice is
 * out.
 */
const CLOSED_RANGES: Readonly<Record<number, ReadonlyArray<readonly [string, string]>>> = {
  2025: [
    ["0101", "0101"], // New Year
    ["0128", "0204"], // Spring Festival
    ["0404", "0404"], // Qingming
    ["0501", "0505"], // Labour Day
    ["0602", "0602"], // Dragon Boat
    ["1001", "1008"], // National Day and Mid-Autumn
  ],
  2026: [
    ["0101", "0102"], // New Year
    ["0216", "0223"], // Spring Festival
    ["0406", "0406"], // Qingming
    ["0501", "0505"], // Labour Day
    ["0619", "0619"], // Dragon Boat
    ["0925", "0925"], // Mid-Autumn
    ["1001", "1007"], // National Day
  ],
};

export interface ShanghaiClock {
  dateKey: string; // YYYYMMDD
  weekday: number; // 0 Sunday … 6 Saturday
  minutes: number; // minutes since midnight
}

export type MarketPhase = "closed-day" | "pre-open" | "morning" | "lunch" | "afternoon" | "after-close";

const pad = (n: number) => String(n).padStart(2, "0");

/** The Shanghai wall clock of an instant. */
export function shanghaiClock(at: Date): ShanghaiClock {
  const local = new Date(at.getTime() + SHANGHAI_OFFSET_MS);
  return {
    dateKey: `${local.getUTCFullYear()}${pad(local.getUTCMonth() + 1)}${pad(local.getUTCDate())}`,
    weekday: local.getUTCDay(),
    minutes: local.getUTCHours() * 60 + local.getUTCMinutes(),
  };
}

/** Whether the exchanges open on the Shanghai day of dateKey (YYYYMMDD). */
export function isTradingDay(dateKey: string, weekday: number): boolean {
  if (weekday === 0 || weekday === 6) return false;
  const ranges = CLOSED_RANGES[Number(dateKey.slice(0, 4))] ?? [];
  const monthDay = dateKey.slice(4);
  return !ranges.some(([from, to]) => monthDay >= from && monthDay <= to);
}

const OPEN = 9 * 60 + 30;
const MORNING_CLOSE = 11 * 60 + 30;
const AFTERNOON_OPEN = 13 * 60;
const CLOSE = 15 * 60;

/** Where the market stands at an instant. */
export function marketPhase(at: Date): MarketPhase {
  const clock = shanghaiClock(at);
  if (!isTradingDay(clock.dateKey, clock.weekday)) return "closed-day";
  const m = clock.minutes;
  if (m < OPEN) return "pre-open";
  if (m < MORNING_CLOSE) return "morning";
  if (m < AFTERNOON_OPEN) return "lunch";
  if (m < CLOSE) return "afternoon";
  return "after-close";
}

/** Whether quotes move at an instant (the two sessions, the closing minute excluded). */
export function isTradingTime(at: Date): boolean {
  const phase = marketPhase(at);
  return phase === "morning" || phase === "afternoon";
}

/** The Shanghai date of an instant as YYYYMMDD (the trade date the pages file a day under). */
export function shanghaiDateKey(at: Date): string {
  return shanghaiClock(at).dateKey;
}

export const PHASE_TEXT: Record<MarketPhase, string> = {
  "closed-day": "休市",
  "pre-open": "未开盘",
  morning: "上午交易中",
  lunch: "午间休市",
  afternoon: "下午交易中",
  "after-close": "已收盘",
};

const DAY_MS = 86_400_000;
const POOL_OPENS = 9 * 60 + 15; // the day's pools start with the call auction

/**
 * The trade date whose figures the market shows at an instant: today from the call auction on,
 * else the last trading day before it (a weekend or a holiday shows the day before it).
 */
export function latestTradeDate(at: Date): string {
  const clock = shanghaiClock(at);
  if (isTradingDay(clock.dateKey, clock.weekday) && clock.minutes >= POOL_OPENS) return clock.dateKey;
  for (let back = 1; back <= 30; back++) {
    const day = shanghaiClock(new Date(at.getTime() - back * DAY_MS));
    if (isTradingDay(day.dateKey, day.weekday)) return day.dateKey;
  }
  return clock.dateKey;
}
