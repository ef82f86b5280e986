// The signal documents the section reads besides the one signal: a scan's result and the
// after-the-fact performance of stored signals, with their outcomes per horizon.
import type { Answered, SignalDocument } from "@/host/documents";

/** A signal as generated (with title and data quality) or read back from the store (without). */
export type ShownSignal = Omit<SignalDocument, "title" | "dataQuality"> & Partial<Pick<SignalDocument, "title" | "dataQuality">>;

export interface ScanSummary {
  buy: number;
  sell: number;
  hold: number;
  error: number;
  actionable: number;
}

export interface ScanError {
  code: string;
  error: string;
  bars?: number;
}

export interface ScanDocument extends Answered {
  signals: SignalDocument[];
  observations: SignalDocument[];
  summary: ScanSummary;
  actionableCount: number;
  holdCount: number;
  errors: ScanError[];
  scanned: number;
}

export interface SignalOutcome {
  horizon: number;
  date: string;
  entryClose: number;
  exitClose: number;
  returnPct: number;
  directionReturnPct: number;
  mfePct: number;
  maePct: number;
  hit: boolean;
}

export interface EvaluatedSignal extends ShownSignal {
  outcomes: SignalOutcome[];
}

export interface HorizonSummary {
  horizon: number;
  sampleCount: number;
  hitRatePct: number;
  avgDirectionReturnPct: number;
  avgReturnPct: number;
  avgMfePct: number;
  avgMaePct: number;
}

export interface PerformanceDocument extends Answered {
  strategyId: string;
  horizons: number[];
  signalCount: number;
  evaluatedCount: number;
  skippedCount: number;
  summary: HorizonSummary[];
  rows: EvaluatedSignal[];
  note: string;
}
