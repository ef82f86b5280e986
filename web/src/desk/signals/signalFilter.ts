// Narrowing a list of signals by strategy, side and state, and the choices the filters offer.
import { SIDE_NAMES, signalStateName } from "../names";
import type { ShownSignal } from "./signalTypes";

export interface SignalFilter {
  strategyId: string; // "" for every strategy
  side: string; // "" for every side
  state: string; // "" for every state
}

export interface FilterChoice {
  value: string;
  label: string;
}

export function filterSignals<S extends ShownSignal>(signals: readonly S[], filter: SignalFilter): S[] {
  return signals.filter(
    (s) =>
      (!filter.strategyId || s.strategyId === filter.strategyId) &&
      (!filter.side || s.side === filter.side) &&
      (!filter.state || s.state === filter.state),
  );
}

function distinct(signals: readonly ShownSignal[], pick: (s: ShownSignal) => FilterChoice): FilterChoice[] {
  const seen = new Map<string, FilterChoice>();
  for (const s of signals) {
    const choice = pick(s);
    if (!seen.has(choice.value)) seen.set(choice.value, choice);
  }
  return [...seen.values()];
}

/** The strategies, sides and states present in the list, in order of first appearance. */
export function filterChoices(signals: readonly ShownSignal[]) {
  return {
    strategies: distinct(signals, (s) => ({ value: s.strategyId ?? "", label: s.strategyName || s.strategyId || "未知策略" })),
    sides: distinct(signals, (s) => ({ value: s.side, label: SIDE_NAMES[s.side] ?? s.side })),
    states: distinct(signals, (s) => ({ value: s.state, label: signalStateName(s.state) })),
  };
}

/** A state's colour: active signals stand out, expired and withdrawn ones are muted. */
export function stateTone(state: unknown): "ok" | "warn" | "bad" {
  if (state === "confirmed" || state === "published") return "ok";
  if (state === "candidate") return "warn";
  return "bad";
}
