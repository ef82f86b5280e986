// The equity chart's pure parts: the benchmark aligned by date, drawdowns and the option drawn.
import { describe, expect, it } from "vitest";
import type { EquityPoint } from "@/host/documents";
import { alignCurves, drawdownPct, equityOption, equityTooltipLines, type EquityInput } from "./equity";
import { drawToSvg, testColors } from "./chartTesting";

const points = (pairs: [string, number][]): EquityPoint[] => pairs.map(([date, equity]) => ({ date, equity }));

describe("alignCurves", () => {
  const strategy = points([["2024-01-02", 100], ["2024-01-03", 101], ["2024-01-04", 102], ["2024-01-05", 103]]);
  it.each([
    ["same dates and gaps carried over", [["2023-12-29", 49], ["2024-01-03", 50], ["2024-01-05", 52], ["2024-01-08", 60]], [49, 50, 50, 52]],
    ["nothing before the benchmark starts", [["2024-01-04", 7]], [null, null, 7, 7]],
    ["several benchmark dates inside one gap", [["2023-12-28", 1], ["2023-12-29", 2], ["2024-01-03", 3]], [2, 3, 3, 3]],
  ] as [string, [string, number][], (number | null)[]][])("%s", (_, bench, expected) => {
    const curves = alignCurves(strategy, points(bench));
    expect(curves.dates).toEqual(["2024-01-02", "2024-01-03", "2024-01-04", "2024-01-05"]);
    expect(curves.strategy).toEqual([100, 101, 102, 103]);
    expect(curves.benchmark).toEqual(expected);
  });

  it("answers no benchmark values where there is none", () => {
    expect(alignCurves(points([["2024-01-02", 1]]), []).benchmark).toEqual([null]);
  });
});

describe("drawdownPct", () => {
  it.each([
    [[100, 110, 99, 121, 60.5], [0, 0, -10, 0, -50]],
    [[null, 100, null, 80], [null, 0, null, -20]],
    [[0, 0], [null, null]],
    [[], []],
  ])("of %j is %j", (values, expected) => {
    const got = drawdownPct(values);
    got.forEach((v, i) => (expected[i] === null ? expect(v).toBeNull() : expect(v).toBeCloseTo(expected[i] as number, 10)));
    expect(got).toHaveLength(expected.length);
  });
});

function input(strategy: EquityPoint[], benchmark: EquityPoint[]): EquityInput {
  const curves = alignCurves(strategy, benchmark);
  return { curves, strategyName: "双均线", benchmarkName: "沪深300", colors: testColors, startValue: 0, endValue: curves.dates.length - 1 };
}

describe("equityOption", () => {
  const strategy = points([["2024-01-02", 1_000_000], ["2024-01-03", 1_050_000], ["2024-01-04", 945_000]]);
  const benchmark = points([["2024-01-02", 1_000_000], ["2024-01-04", 990_000]]);

  it("draws both curves and both drawdowns, or the strategy alone", () => {
    const both = equityOption(input(strategy, benchmark));
    expect((both.series as { name: string }[]).map((s) => s.name)).toEqual(["双均线", "双均线回撤", "沪深300", "沪深300回撤"]);
    expect(drawToSvg(both)).toContain("<path");
    const alone = equityOption(input(strategy, []));
    expect((alone.series as { name: string }[]).map((s) => s.name)).toEqual(["双均线", "双均线回撤"]);
  });

  it("shows money, the return so far and the drawdown in the tooltip", () => {
    const at = input(strategy, benchmark);
    const drawdowns = { strategy: drawdownPct(at.curves.strategy), benchmark: drawdownPct(at.curves.benchmark) };
    const text = Object.fromEntries(equityTooltipLines(at, drawdowns, 2).map((l) => [l.label, l.value]));
    expect(text).toEqual({ 双均线: "945,000.00", 累计收益: "-5.50%", 回撤: "-10.00%", 沪深300: "990,000.00", 沪深300回撤: "-1.00%" });
  });
});
