// The skipped fills of the A-share execution rules drawn from a result document: a count for
// every reason and one row per skipped fill; nothing at all for a run without the rules.
import { describe, expect, it } from "vitest";
import { mount } from "@vue/test-utils";
import SkippedFills from "./SkippedFills.vue";

const withRules = {
  ok: true,
  skippedFills: {
    counts: { limitUp: 2, limitDown: 1, suspended: 0, volumeCap: 1 },
    items: [
      { date: "2024-03-01", code: "600001", side: "buy", reason: "limit-up", requestedShares: 1000, filledShares: 0 },
      { date: "2024-03-04", code: "600001", side: "buy", reason: "limit-up", requestedShares: 1000, filledShares: 0 },
      { date: "2024-03-05", code: "300750", side: "sell", reason: "limit-down", requestedShares: 500, filledShares: 0 },
      { date: "2024-03-06", code: "000002", side: "buy", reason: "volume-cap", requestedShares: 2300, filledShares: 800 },
    ],
  },
};

describe("SkippedFills", () => {
  it("counts each reason and lists every skipped fill with its side, reason and shares", () => {
    const wrapper = mount(SkippedFills, { props: { result: withRules } });
    expect(wrapper.get("h2").text()).toContain("共 4 次");
    expect(wrapper.findAll('[data-testid="skipped-count"]').map((c) => c.text())).toEqual([
      "涨停未买入2", "跌停未卖出1", "停牌0", "成交量上限1",
    ]);
    const rows = wrapper.findAll('[data-testid="table-row"]').map((r) => r.findAll(".dt-cell").map((c) => c.text()));
    expect(rows).toHaveLength(4);
    expect(rows[2]).toEqual(["2024-03-05", "300750", "卖出", "跌停未卖出", "500", "0"]);
    expect(rows[3]).toEqual(["2024-03-06", "000002", "买入", "成交量上限", "2,300", "800"]);
  });

  it("draws nothing without the key, and zero counts for a partial or empty document", () => {
    expect(mount(SkippedFills, { props: { result: {} } }).find('[data-testid="skipped-fills"]').exists()).toBe(false);
    expect(mount(SkippedFills, { props: { result: null } }).html()).not.toContain("skipped-fills");
    const partial = mount(SkippedFills, { props: { result: { skippedFills: { counts: { suspended: 3 } } } } });
    expect(partial.findAll('[data-testid="skipped-count"]').map((c) => c.text())).toEqual([
      "涨停未买入0", "跌停未卖出0", "停牌3", "成交量上限0",
    ]);
    expect(partial.find('[data-testid="table-row"]').exists()).toBe(false);
    expect(partial.text()).toContain("结果未附逐笔明细");
  });
});
