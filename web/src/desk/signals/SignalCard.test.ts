// The signal card mounted: provider-written evidence stays text, and only a buy or a sell offers
// its paper order.
import { describe, expect, it } from "vitest";
import { mount } from "@vue/test-utils";
import SignalCard from "./SignalCard.vue";
import type { ShownSignal } from "./signalTypes";

const signal = (side: ShownSignal["side"], state = "confirmed"): ShownSignal => ({
  id: "sig1", strategyId: "s", strategyName: "趋势", code: "600519", name: "茅台", date: "2023-09-08", side, state,
  confidence: 99, title: "买入观察",
  evidence: [{ text: "<img src=x onerror=alert(1)>量能放大", passed: true }, { operator: "gt", passed: false }],
  invalidation: { type: "price", text: "收盘价跌破 17.52" }, expiresAt: "2023-09-11", createdAt: "",
});

describe("signal card", () => {
  it("shows evidence as text, an item without text as its fields", () => {
    const card = mount(SignalCard, { props: { signal: signal("buy") } });
    expect(card.find("img").exists()).toBe(false);
    expect(card.text()).toContain("<img src=x onerror=alert(1)>量能放大");
    expect(card.text()).toContain('{"operator":"gt","passed":false}');
    expect(card.find('[data-testid="signal-invalidation"]').text()).toContain("价格");
  });

  it.each<[ShownSignal["side"], string, boolean, boolean]>([
    ["buy", "confirmed", true, false],
    ["sell", "expired", true, true],
    ["hold", "confirmed", false, false],
  ])("a %s signal (%s): order offered %s, warned %s", async (side, state, offered, warned) => {
    const card = mount(SignalCard, { props: { signal: signal(side, state) } });
    const button = card.find('[data-testid="signal-order"]');
    expect(button.exists()).toBe(offered);
    expect(card.text().includes("下单前请先复核")).toBe(warned);
    if (offered) {
      await button.trigger("click");
      expect(card.emitted("order")?.[0]).toEqual([signal(side, state)]);
    }
  });
});
