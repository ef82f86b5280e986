// The start page mounted on a fake host whose proxy never answers (a machine without network):
// the newest stored day is drawn and the ready line logged without waiting for the providers.
import { afterEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount } from "@vue/test-utils";
import RotationApp from "./RotationApp.vue";

const STORED = {
  schemaVersion: 1, tradeDate: "20261218", createdAt: "2026-12-18T09:30:00", updatedAt: "2026-12-18T15:00:00",
  latest: {
    savedAt: "2026-12-18T14:55:00", tradeDate: "20261218", summary: {},
    sectors: [{ code: "BK1036", name: "半导体", changePct: 2.31, mainInflow: 1.25e9 }],
    concepts: [], limitUps: [{ code: "300750", name: "宁德时代", boardCount: 3, firstBoardTime: 93000, brokenCount: 0, tags: [] }],
    sourceHealth: {}, alerts: [],
  },
  history: [],
};

const answers: Record<string, unknown> = {
  get_app_version: "1.0.0",
  get_ui_settings: JSON.stringify({ ok: true, settings: {} }),
  load_dashboard_state: JSON.stringify({ watchList: [], stockWatchList: [] }),
  list_market_snapshots: JSON.stringify({ ok: true, snapshots: [{ date: "20261218" }] }),
  load_market_snapshot: JSON.stringify({ ok: true, data: STORED }),
};

function fakeHost() {
  return new Proxy({}, {
    // Not a thenable: the page awaits the host object itself.
    get: (_t, name: string) => name === "then" ? undefined : (...args: unknown[]) =>
      name === "http_get" ? new Promise(() => undefined) : Promise.resolve(answers[name] ?? JSON.stringify({ ok: true, args })),
  });
}

afterEach(() => {
  delete (window as { QuorvaneAPI?: unknown }).QuorvaneAPI;
});

describe("the start page without network", () => {
  it("draws the newest stored day and says it is ready while the providers are still silent", async () => {
    (window as { QuorvaneAPI?: unknown }).QuorvaneAPI = fakeHost();
    const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
    const wrapper = mount(RotationApp, { attachTo: document.body });
    await flushPromises();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    await flushPromises();
    expect(info).toHaveBeenCalledWith("行业轮动看板已就绪");
    expect(wrapper.get('[data-testid="board-status"]').text()).toContain("2026-12-18 14:55 保存的快照");
    expect(wrapper.text()).toContain("半导体");
    expect(wrapper.text()).toContain("宁德时代");
    wrapper.unmount();
  });
});
