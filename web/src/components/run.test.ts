// The long-operation runner: its texts, and useRun's progress, cancellation and replaced runs.
import { describe, expect, it } from "vitest";
import { mount } from "@vue/test-utils";
import { formatElapsed, progressPercent, stageLabel } from "./run";
import { useRun, type RunContext } from "./useRun";
import LongRun from "./LongRun.vue";

describe("runner texts", () => {
  it.each([
    ["stocks", "股票"],
    ["trials", "参数组"],
    ["bars", "K线"],
    ["校验", "校验"],
  ])("stage %s reads %s", (stage, label) => expect(stageLabel(stage)).toBe(label));

  it.each([
    [null, null],
    [{ stage: "files", done: 3, total: 0 }, null],
    [{ stage: "files", done: 1, total: 4 }, 25],
    [{ stage: "files", done: 9, total: 4 }, 100],
  ])("progress %j is %j per cent", (progress, percent) => expect(progressPercent(progress)).toBe(percent));

  it.each([
    [0, "0:00"],
    [59_999, "0:59"],
    [61_000, "1:01"],
    [3_600_000 + 5_000, "1:00:05"],
    [-5, "0:00"],
  ])("%i ms reads %s", (ms, text) => expect(formatElapsed(ms)).toBe(text));
});

/** A task the test finishes by hand, as a host call would. */
function controlledTask() {
  const calls: { context: RunContext; finish: (value: string) => void; fail: (e: unknown) => void }[] = [];
  const task = (context: RunContext, name: string) =>
    new Promise<string>((resolve, reject) => {
      calls.push({ context, finish: (v) => resolve(`${name}:${v}`), fail: reject });
    });
  return { calls, task };
}

describe("useRun", () => {
  it("shows progress while running and the result after", async () => {
    const { calls, task } = controlledTask();
    const run = useRun(task);
    const done = run.start("回测");
    expect(run.running.value).toBe(true);
    calls[0]!.context.onProgress({ stage: "stocks", done: 2, total: 10 });
    expect(run.progress.value).toEqual({ stage: "stocks", done: 2, total: 10 });
    calls[0]!.finish("ok");
    expect(await done).toBe("回测:ok");
    expect([run.running.value, run.result.value, run.error.value]).toEqual([false, "回测:ok", null]);
  });

  it("cancels through the signal and keeps the call's failure", async () => {
    const { calls, task } = controlledTask();
    const run = useRun(task);
    const done = run.start("扫描");
    run.cancel();
    expect(calls[0]!.context.signal.aborted).toBe(true);
    expect(run.running.value).toBe(true); // until the call itself ends
    const failure = new Error("已取消");
    calls[0]!.fail(failure);
    expect(await done).toBeNull();
    expect([run.running.value, run.error.value]).toEqual([false, failure]);
  });

  it("replaces a running call and ignores its late progress and answer", async () => {
    const { calls, task } = controlledTask();
    const run = useRun(task);
    const first = run.start("一");
    const second = run.start("二");
    expect(calls[0]!.context.signal.aborted).toBe(true);
    calls[0]!.context.onProgress({ stage: "trials", done: 1, total: 2 });
    calls[0]!.finish("late");
    expect(await first).toBeNull();
    expect([run.running.value, run.progress.value, run.result.value]).toEqual([true, null, null]);
    calls[1]!.finish("ok");
    expect(await second).toBe("二:ok");
    expect(run.result.value).toBe("二:ok");
  });
});

describe("LongRun", () => {
  it("shows the stage and count, and asks once to cancel", async () => {
    const wrapper = mount(LongRun, { props: { running: true, progress: { stage: "files", done: 1200, total: 5000 } } });
    expect(wrapper.get('[data-testid="run-stage"]').text()).toBe("文件");
    expect(wrapper.get('[data-testid="run-count"]').text()).toBe("1,200 / 5,000");
    await wrapper.get('[data-testid="run-cancel"]').trigger("click");
    expect(wrapper.emitted("cancel")).toHaveLength(1);
    expect(wrapper.get('[data-testid="run-cancel"]').attributes("disabled")).toBeDefined();
    await wrapper.setProps({ running: false });
    expect(wrapper.find('[data-testid="run-status"]').exists()).toBe(false);
    wrapper.unmount();
  });
});
