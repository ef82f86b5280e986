// What the long-operation runner shows: the stage of a run in Chinese, how far it is and how long
// it has been going.
export interface RunProgress {
  stage: string;
  done: number;
  total: number;
}

const STAGE_LABELS: Record<string, string> = {
  stocks: "股票",
  trials: "参数组",
  periods: "区间",
  files: "文件",
  batches: "批次",
  bars: "K线",
  days: "交易日",
};

/** The Chinese name of a stage; a stage without one is shown as given. */
export function stageLabel(stage: string): string {
  return STAGE_LABELS[stage] ?? stage;
}

/** How far a run is, from 0 to 100; null where its total is not known. */
export function progressPercent(progress: RunProgress | null): number | null {
  if (!progress || !(progress.total > 0)) return null;
  return Math.min(100, Math.max(0, (progress.done / progress.total) * 100));
}

const MS_PER_SECOND = 1000;

/** A duration as m:ss, or h:mm:ss from an hour on. */
export function formatElapsed(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / MS_PER_SECOND));
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = String(seconds % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${s}` : `${m}:${s}`;
}
