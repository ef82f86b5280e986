// One long host call at a time, as refs a page can show: running, progress, error and result,
// with cancellation through an AbortController. A new start cancels the run before it, whose
// late answer is then ignored; a cancelled run ends when its call ends.
import { getCurrentScope, onScopeDispose, ref, shallowRef } from "vue";
import type { RunProgress } from "./run";

/** What a long call is handed: where to report progress and the signal that cancels it. */
export interface RunContext {
  onProgress: (progress: RunProgress) => void;
  signal: AbortSignal;
}

export function useRun<T, A extends unknown[] = []>(task: (context: RunContext, ...args: A) => Promise<T>) {
  const running = ref(false);
  const progress = shallowRef<RunProgress | null>(null);
  const error = shallowRef<unknown>(null);
  const result = shallowRef<T | null>(null);
  let current: AbortController | null = null;

  /** Runs the task; answers its result, or null where it failed, was cancelled or replaced. */
  async function start(...args: A): Promise<T | null> {
    current?.abort();
    const controller = new AbortController();
    current = controller;
    const own = () => current === controller;
    running.value = true;
    progress.value = null;
    error.value = null;
    result.value = null;
    const onProgress = (p: RunProgress) => {
      if (own()) progress.value = { stage: p.stage, done: p.done, total: p.total };
    };
    try {
      const value = await task({ onProgress, signal: controller.signal }, ...args);
      if (!own()) return null;
      result.value = value;
      return value;
    } catch (e) {
      if (own()) error.value = e;
      return null;
    } finally {
      if (own()) {
        running.value = false;
        current = null;
      }
    }
  }

  function cancel(): void {
    current?.abort();
  }

  if (getCurrentScope()) onScopeDispose(cancel);

  return { running, progress, error, result, start, cancel };
}
