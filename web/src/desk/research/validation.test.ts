// A validation's figures side by side, its label and its decay in words.
import { describe, expect, it } from "vitest";
import type { ValidationResult } from "@/host/documents";
import { comparisonRows, decayText, overfitView } from "./validation";

const part = (totalReturnPct: number, closedTradeCount: number) =>
  ({ ok: true, startDate: "2021-01-04", endDate: "2022-11-17", totalReturnPct, closedTradeCount, maxDrawdownPct: 4.5 });

describe("validation view", () => {
  it("puts training and test figures side by side and says why a period has none", () => {
    const validation = {
      trainResult: part(12.5, 5),
      testResult: { ok: false, error: "本地K线不足，至少需要30根日K线" },
      overfitRisk: { level: "unknown", label: "样本不足", detail: "训练段或验证段没有形成有效回测。" },
    } as unknown as ValidationResult;
    const rows = Object.fromEntries(comparisonRows(validation).map((r) => [r.label, r]));
    expect(rows["区间"]).toMatchObject({ train: "2021-01-04 ~ 2022-11-17", test: "本地K线不足，至少需要30根日K线" });
    expect(rows["总收益"]).toMatchObject({ train: "+12.50%", trainTone: "up", test: "-" });
    expect(rows["最大回撤"]?.train).toBe("-4.50%");
  });

  it.each([
    ["high", "bad"],
    ["medium", "warn"],
    ["low", "ok"],
    ["unknown", "warn"],
  ])("labels %s risk with tone %s and plain words", (level, tone) => {
    const view = overfitView({ overfitRisk: { level, label: "L", detail: "D" } } as unknown as ValidationResult);
    expect(view).toMatchObject({ level, tone, label: "L", detail: "D" });
    expect(view.plain.length).toBeGreaterThan(10);
  });

  it.each([
    [-19.25, "收益衰减：验证段比训练段低 19.25 个百分点"],
    [3, "收益衰减：验证段比训练段高 3.00 个百分点"],
    [0, "收益衰减：验证段与训练段持平"],
  ])("words the decay %d", (value, text) => {
    expect(decayText("收益衰减", value)).toBe(text);
  });
});
