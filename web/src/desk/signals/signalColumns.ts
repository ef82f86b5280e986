// The columns of a list of signals: scan results and the newest stored signals.
import type { Column } from "@/components/table";
import { SIDE_NAMES, signalStateName } from "../names";
import type { ShownSignal } from "./signalTypes";

const sideTone = (v: unknown) => (v === "buy" ? "up" : v === "sell" ? "down" : "flat");

export function signalColumns(withState: boolean): Column<ShownSignal>[] {
  const state: Column<ShownSignal>[] = withState
    ? [
        { key: "state", title: "状态", width: 80, format: signalStateName },
        { key: "createdAt", title: "生成时间", kind: "date", width: 140 },
      ]
    : [];
  return [
    { key: "date", title: "信号日", width: 100 },
    { key: "code", title: "代码", width: 80 },
    { key: "name", title: "名称", width: 100 },
    { key: "strategyName", title: "策略", width: 140 },
    { key: "side", title: "方向", width: 60, format: (v) => SIDE_NAMES[String(v)] ?? String(v), tone: sideTone },
    { key: "confidence", title: "置信度", kind: "number", width: 80 },
    { key: "title", title: "结论", width: 110, hidden: withState },
    ...state,
    { key: "expiresAt", title: "过期日", width: 100 },
  ];
}
