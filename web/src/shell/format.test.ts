import { describe, expect, it } from "vitest";
import { direction, formatAmount, formatMoney, formatPercent, formatPrice, formatRatioPercent, formatTimestamp } from "./format";

describe("format", () => {
  it.each([
    [formatMoney, 1234.5, "1,234.50"],
    [formatMoney, "12.345", "12.35"],
    [formatMoney, NaN, "-"],
    [formatMoney, null, "-"],
    [formatMoney, "", "-"],
    [formatPrice, 10.1, "10.1000"],
    [formatPercent, 1.234, "+1.23%"],
    [formatPercent, -0.5, "-0.50%"],
    [formatPercent, -0.001, "0.00%"],
    [formatPercent, Infinity, "-"],
    [formatRatioPercent, 0.0123, "+1.23%"],
    [formatAmount, 123456789, "1.23亿"],
    [formatAmount, -45678, "-4.57万"],
    [formatAmount, 999, "999.00"],
    [formatTimestamp, "2024-05-01T09:30:12", "2024-05-01 09:30"],
  ] as const)("%o(%o) = %s", (format, value, text) => {
    expect((format as (v: unknown) => string)(value)).toBe(text);
  });

  it("gives the direction of a change", () => {
    expect([direction(1), direction(-2), direction(0), direction("x")]).toEqual(["up", "down", "flat", "flat"]);
  });
});
