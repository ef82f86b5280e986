import { describe, expect, it } from "vitest";
import { isTradingTime, latestTradeDate, marketPhase, shanghaiDateKey } from "./tradingCalendar";

// Instants written in Shanghai time, so the cases read like the exchanges' timetable.
const at = (shanghai: string) => new Date(`${shanghai}+08:00`);

describe("the trading calendar in Shanghai time", () => {
  it.each([
    ["2026-12-18T09:29:59", "pre-open"],
    ["2026-12-18T09:30:00", "morning"],
    ["2026-12-18T11:29:59", "morning"],
    ["2026-12-18T11:30:00", "lunch"],
    ["2026-12-18T13:00:00", "afternoon"],
    ["2026-12-18T14:59:59", "afternoon"],
    ["2026-12-18T15:00:00", "after-close"],
    ["2026-12-19T10:00:00", "closed-day"], // Saturday
    ["2026-12-20T10:00:00", "closed-day"], // Sunday
    ["2026-10-07T10:00:00", "closed-day"], // National Day week, a Wednesday
    ["2026-10-08T10:00:00", "morning"], // the first day after it
    ["2026-02-18T10:00:00", "closed-day"], // Spring Festival
    ["2026-02-24T10:00:00", "morning"],
    ["2025-10-08T10:00:00", "closed-day"], // National Day and Mid-Autumn of 2025
    ["2026-01-01T10:00:00", "closed-day"], // New Year
    ["2027-03-03T10:00:00", "morning"], // a year without a table: weekdays open
  ])("%s is %s", (instant, phase) => {
    expect(marketPhase(at(instant))).toBe(phase);
  });

  it("reads Shanghai's clock whatever the machine's zone (a UTC evening is the next Shanghai morning)", () => {
    const instant = new Date("2026-12-17T17:45:00Z"); // 01:45 on the 18th in Shanghai
    expect(shanghaiDateKey(instant)).toBe("20261218");
    expect(isTradingTime(new Date("2026-12-18T02:00:00Z"))).toBe(true); // 10:00 in Shanghai
    expect(isTradingTime(new Date("2026-12-18T08:00:00Z"))).toBe(false); // 16:00 in Shanghai
  });

  it.each([
    ["2026-12-18T10:00:00", "20261218"], // during the day
    ["2026-12-18T09:00:00", "20261217"], // before the call auction: yesterday's figures
    ["2026-12-19T10:00:00", "20261218"], // Saturday: Friday
    ["2026-10-08T08:00:00", "20260930"], // before the first open after National Day
  ])("the figures shown at %s are of %s", (instant, day) => {
    expect(latestTradeDate(at(instant))).toBe(day);
  });
});
