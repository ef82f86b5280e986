// The start page's writes of the dashboard state: whole, with the keys the page does not know,
// and put back as they were when the host refuses the write.
import { describe, expect, it, vi } from "vitest";
import { changeDashboardState, useDashboardState } from "@/shell/dashboardState";
import { addStockWatch, workspaceOf } from "./workspace";

const host = vi.hoisted(() => ({ saved: [] as string[], accept: true }));

vi.mock("@/host/client", () => ({
  callJson: vi.fn(async () => ({ watchList: [], stockWatchList: [{ code: "600519", name: "贵州茅台" }], volumePriceSettings: { quietMinutes: 30 }, futureKey: { kept: 1 } })),
  call: vi.fn(async (_name: string, text: string) => {
    host.saved.push(text);
    return host.accept;
  }),
}));

describe("writing the dashboard state", () => {
  it("writes the whole state, unknown keys included, and puts it back when the host refuses", async () => {
    await changeDashboardState((s) => addStockWatch(workspaceOf(s), { code: "000001", name: "平安银行" }));
    const written = JSON.parse(host.saved[0] ?? "{}") as Record<string, unknown>;
    expect(written.futureKey).toEqual({ kept: 1 });
    expect(written.volumePriceSettings).toEqual({ quietMinutes: 30 });
    expect((written.stockWatchList as unknown[]).length).toBe(2);
    expect(written.stockPools).toEqual([]);

    host.accept = false;
    await expect(changeDashboardState((s) => addStockWatch(workspaceOf(s), { code: "000002", name: "万科A" }))).rejects.toThrow("看板状态保存失败");
    expect(useDashboardState().value?.stockWatchList.map((s) => s.code)).toEqual(["600519", "000001"]);
  });
});
