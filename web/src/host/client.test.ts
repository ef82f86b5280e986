import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetBridgeForTests, PROGRESS_EVENT } from "./bridge";
import { callJson, fetchText, HostError, readJsonAnswer, runJson } from "./client";

function install(methods: Record<string, (...args: unknown[]) => Promise<unknown>>) {
  (window as unknown as { QuorvaneAPI: unknown }).QuorvaneAPI = methods;
}

describe("host client", () => {
  beforeEach(() => resetBridgeForTests());
  afterEach(() => {
    delete (window as { QuorvaneAPI?: unknown }).QuorvaneAPI;
    delete (window as { QuorvaneRun?: unknown }).QuorvaneRun;
  });

  it("reads documents with non-finite numbers and throws envelopes with the host's message", async () => {
    install({
      quant_get_overview: async () => '{"ok":true,"sharpe":NaN}',
      quant_list_strategies: async () => '{"ok":false,"error":"数据库损坏","strategies":[]}',
    });
    await expect(callJson<{ sharpe: number }>("quant_get_overview")).resolves.toEqual({ ok: true, sharpe: NaN });
    const failure = await callJson("quant_list_strategies").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(HostError);
    expect((failure as HostError).message).toBe("数据库损坏");
    expect((failure as HostError).kind).toBe("refused");
  });

  it("turns a bridge rejection into a HostError of kind bridge", async () => {
    install({ get_app_version: async () => Promise.reject(new Error("unknown operation: x")) });
    const { call } = await import("./client");
    await expect(call("get_app_version")).rejects.toMatchObject({ kind: "bridge", message: "unknown operation: x" });
  });

  it("reads proxy failures as network errors and passes bodies through", async () => {
    install({
      http_get: async (url: unknown) =>
        url === "bad" ? '{"__error__":true,"message":"offline"}' : '{"data":{"__error__":1}}x',
    });
    await expect(fetchText("bad")).rejects.toMatchObject({ kind: "network", message: "offline" });
    await expect(fetchText("good")).resolves.toBe('{"data":{"__error__":1}}x');
  });

  it("names a cancelled run in Chinese and keeps other answers", () => {
    expect(() => readJsonAnswer("quant_scan_signals", '{"ok":false,"error":"cancelled"}')).toThrow("已取消");
    expect(readJsonAnswer("quant_scan_signals", '{"ok":false,"signals":[]}')).toEqual({ ok: false, signals: [] });
  });

  it("routes progress of its own call only and cancels through the run road", async () => {
    const seen: number[] = [];
    let finish: (v: string) => void = () => {};
    const cancel = vi.fn();
    (window as unknown as { QuorvaneRun: unknown }).QuorvaneRun = {
      call: (_m: string, callId: string) => {
        window.dispatchEvent(new CustomEvent(PROGRESS_EVENT, { detail: { callId, stage: "stocks", done: 1, total: 2 } }));
        window.dispatchEvent(new CustomEvent(PROGRESS_EVENT, { detail: { callId: "other", stage: "stocks", done: 9, total: 9 } }));
        return new Promise((resolve) => (finish = resolve));
      },
      cancel,
      chooseFiles: async () => null,
    };
    const abort = new AbortController();
    const run = runJson("quant_scan_signals", ["stg_1", "{}"], { onProgress: (p) => seen.push(p.done), signal: abort.signal });
    abort.abort();
    finish('{"ok":false,"error":"cancelled"}');
    await expect(run).rejects.toMatchObject({ kind: "cancelled" });
    expect(seen).toEqual([1]);
    expect(cancel).toHaveBeenCalledTimes(1);
  });
});
