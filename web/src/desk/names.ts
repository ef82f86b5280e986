// Chinese names of the host's codes, in one place for every section.

export const MODE_NAMES: Record<string, string> = { rule: "规则", python: "脚本", python_plugin: "插件" };
export const QUALITY_NAMES: Record<string, string> = { empty: "暂无数据", passed: "通过", warning: "需复核" };
export const SIDE_NAMES: Record<string, string> = { buy: "买入", sell: "卖出", hold: "观望" };

export function modeName(mode: unknown): string {
  const m = typeof mode === "string" && mode ? mode : "rule";
  return MODE_NAMES[m] ?? m;
}

export function qualityName(status: unknown): string {
  return typeof status === "string" ? (QUALITY_NAMES[status] ?? status) : "-";
}

export function qualityTone(status: unknown): "ok" | "warn" | "bad" {
  return status === "passed" ? "ok" : status === "warning" ? "warn" : "bad";
}

export const SIGNAL_STATE_NAMES: Record<string, string> = {
  candidate: "候选",
  confirmed: "已确认",
  published: "已发布",
  expired: "已过期",
  retracted: "已撤回",
  suppressed: "已抑制",
  invalidated: "已失效",
};

export function signalStateName(state: unknown): string {
  return typeof state === "string" ? (SIGNAL_STATE_NAMES[state] ?? state) : "-";
}
