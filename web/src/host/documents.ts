// Types of the host documents the pages read. The host writes them; these types say which keys a
// page may rely on (the host may add more). Numbers may be NaN or ±Infinity where a figure has no
// finite value (a profit factor without losses, say).

/** Every JSON answer of the quant operations carries ok; an envelope with ok false is thrown. */
export interface Answered {
  ok?: boolean;
}

export interface UiSettingsAnswer extends Answered {
  settings: { theme?: "dark" | "light"; upColor?: "red" | "green"; ignoredUpdateVersion?: string };
}

export type QualityStatus = "passed" | "warning" | "empty" | string;

export interface DatasetRecord {
  id: string;
  createdAt: string;
  status: QualityStatus;
  rowCount: number;
  stockCount: number;
  startDate: string;
  endDate: string;
}

export interface StockSummaryRow {
  code: string;
  name: string;
  rows: number;
  startDate: string;
  endDate: string;
  updatedAt: string;
  source: string;
  adjustment: string;
  badOhlcRows: number;
  negativeVolumeRows: number;
  zeroVolumeRows: number;
  qualityStatus: QualityStatus;
  expectedTradingDays: number;
  missingTradingDays: number;
  weekdayGapCount: number;
  coveragePct: number;
}

export interface HealthIssue {
  code: string;
  name: string;
  status?: QualityStatus;
  issues?: string[];
  [key: string]: unknown;
}

export interface DataHealthSummary extends Answered {
  status: QualityStatus;
  stockCount: number;
  readyCount: number;
  warningCount: number;
  sparseCount: number;
  longGapCount: number;
  abnormalCount: number;
  latestDate: string;
  oldestStartDate: string;
  averageCoveragePct: number;
  message: string;
  topIssues: HealthIssue[];
  bars: number;
  stocks: number;
  coveragePct: number;
  latestUpdatedAt: string;
}

export interface StrategyDsl {
  mode?: "rule" | "python" | "python_plugin" | string;
  [key: string]: unknown;
}

export interface StrategyRecord {
  id: string;
  name: string;
  currentVersion: number;
  versionId: string;
  createdAt: string;
  updatedAt: string;
  dsl: StrategyDsl;
  description?: string;
}

export interface Overview extends Answered {
  schemaVersion: number;
  dataDir: string;
  database: string;
  bars: number;
  stocks: number;
  startDate: string;
  endDate: string;
  dataset: DatasetRecord | null;
  stockRows: StockSummaryRow[];
  dataHealth: DataHealthSummary;
  strategies: StrategyRecord[];
  signals: SignalDocument[];
  paperAccounts: PaperAccount[];
  manualPortfolios: Record<string, unknown>[];
}

/** Every stored stock's summary row (the overview lists the most recent 500 only). */
export interface StockListing extends Answered {
  count: number;
  stocks: StockSummaryRow[];
}

export interface StrategyList extends Answered {
  strategies: StrategyRecord[];
}

export interface DailyBar {
  date: string;
  open: number;
  high: number;
  low: number;
  close: number;
  volume: number;
  amount: number;
  changePct?: number;
  turnover?: number;
}

export interface BarQualityReport {
  status: QualityStatus;
  rowCount: number;
  startDate: string;
  endDate: string;
  expectedTradingDays: number;
  missingTradingDays: number;
  weekdayGapCount: number;
  coveragePct: number;
  badOhlcRows: number;
  negativeVolumeRows: number;
  zeroVolumeRows: number;
  latestDate: string;
  latestClose: number;
  [key: string]: unknown;
}

export interface StockBarDetail extends Answered {
  code: string;
  name: string;
  adjustment: string;
  source: string;
  importedAt: string;
  totalRows: number;
  returnedRows: number;
  quality: BarQualityReport;
  bars: DailyBar[];
}

export interface BackupInfo {
  path: string;
  createdAt: string;
  reason: string;
}

export interface DeleteBarsAnswer extends Answered {
  code: string;
  removedRows: number;
  backup: BackupInfo | null;
  datasetVersion: string;
  overview: Overview;
}

export interface TradeRecord {
  date: string;
  code?: string;
  name?: string;
  side: "buy" | "sell";
  price: number;
  quantity: number;
  amount: number;
  fee: number;
  pnl?: number;
  reason: string;
  targetWeight?: number | null;
  stopLoss?: number | null;
  takeProfit?: number | null;
}

export interface EquityPoint {
  date: string;
  equity: number;
  close?: number;
  cash?: number;
  position?: number;
  positions?: number;
}

export interface BenchmarkDocument {
  name: string;
  totalReturnPct: number;
  maxDrawdownPct: number;
  annualizedReturnPct: number;
  finalEquity: number;
  startDate: string;
  endDate: string;
  symbolCount?: number;
  equityCurve: EquityPoint[];
}

export interface BacktestMetrics {
  startDate: string;
  endDate: string;
  initialCash: number;
  finalEquity: number;
  cash: number;
  totalReturnPct: number;
  maxDrawdownPct: number;
  annualizedReturnPct: number;
  sharpe: number;
  profitFactor: number;
  exposurePct: number;
  tradeCount: number;
  closedTradeCount: number;
  tradedSymbolCount: number;
  winRatePct: number;
  benchmarkName: string;
  benchmarkReturnPct: number;
  benchmarkMaxDrawdownPct: number;
  excessReturnPct: number;
}

export interface BacktestResult extends Answered, BacktestMetrics {
  scope: "stock" | "market" | string;
  runId: string;
  strategyId: string;
  strategyVersionId: string;
  strategyName: string;
  datasetVersion: string;
  executionRule: string;
  trades: TradeRecord[];
  returnedTradeCount: number;
  tradeDetailLimit: number;
  tradesTruncated: boolean;
  equityCurve: EquityPoint[];
  benchmark: BenchmarkDocument;
  code?: string;
  name?: string;
  symbolCount?: number;
  positionQuantity?: number;
  positionMarketValue?: number;
  positions?: Record<string, unknown>[];
  persisted?: boolean;
  skippedFills?: SkippedFills; // only when the run used the A-share execution rules
  error?: string;
}

/** Fills the A-share execution rules refused, counted by reason and listed. */
export type SkippedFillReason = "limit-up" | "limit-down" | "suspended" | "volume-cap";
export interface SkippedFill {
  date: string;
  code: string;
  side: "buy" | "sell";
  reason: SkippedFillReason | string;
  requestedShares: number;
  filledShares: number;
}
export interface SkippedFills {
  counts: { limitUp?: number; limitDown?: number; suspended?: number; volumeCap?: number };
  items: SkippedFill[];
}

/** One stored backtest run as the list of stored runs shows it; null where its document lacks the figure. */
export interface StoredRunSummary {
  runId: string;
  scope: "stock" | "market" | string;
  code: string;
  strategyVersionId: string;
  datasetVersion: string;
  startDate: string;
  endDate: string;
  initialCash: number;
  createdAt: string;
  strategyId: string | null;
  strategyName: string | null;
  name: string | null;
  symbolCount: number | null;
  finalEquity: number | null;
  totalReturnPct: number | null;
  annualizedReturnPct: number | null;
  maxDrawdownPct: number | null;
  sharpe: number | null;
  winRatePct: number | null;
  tradeCount: number | null;
  benchmarkReturnPct: number | null;
  excessReturnPct: number | null;
}

export interface StoredRunPage extends Answered {
  total: number;
  offset: number;
  limit: number;
  count: number;
  runs: StoredRunSummary[];
}

export interface OptimizationTrial {
  rank: number;
  trial: number;
  params: Record<string, number>;
  score: number;
  totalReturnPct: number;
  excessReturnPct: number;
  maxDrawdownPct: number;
  sharpe: number;
  profitFactor: number;
  tradeCount: number;
  closedTradeCount: number;
  tradedSymbolCount: number;
  startDate: string;
  endDate: string;
}

export interface ValidationResult extends Answered {
  strategyId: string;
  strategyName: string;
  scope: string;
  params: Record<string, number>;
  trainStartDate: string;
  trainEndDate: string;
  testStartDate: string;
  testEndDate: string;
  trainResult: BacktestResult;
  testResult: BacktestResult;
  overfitRisk?: { level: string; [key: string]: unknown };
  [key: string]: unknown;
}

export interface OptimizationResult extends Answered {
  strategyId: string;
  strategyName: string;
  scope: string;
  objective: string;
  grid: Record<string, number[]>;
  trialCount: number;
  errorCount: number;
  best: OptimizationTrial | null;
  trials: OptimizationTrial[];
  errors: unknown[];
  validation?: ValidationResult;
}

export interface ConditionEvidence {
  label?: string;
  text?: string;
  passed?: boolean;
  [key: string]: unknown;
}

export interface SignalDocument extends Answered {
  id: string;
  strategyId: string;
  strategyName: string;
  code: string;
  name: string;
  date: string;
  side: "buy" | "sell" | "hold";
  title: string;
  state: string;
  confidence: number;
  evidence: ConditionEvidence[];
  invalidation: { type: "price" | "time"; text: string };
  dataQuality: BarQualityReport;
  expiresAt: string;
  createdAt: string;
}

export interface ScanResult extends Answered {
  strategyId: string;
  signals: SignalDocument[];
  observations: SignalDocument[];
  holdCount: number;
  scanned: number;
  [key: string]: unknown;
}

export interface PositionView {
  code: string;
  name: string;
  quantity: number;
  averageCost?: number;
  latestPrice?: number | null;
  marketValue?: number | null;
  unrealizedPnl?: number | null;
  [key: string]: unknown;
}

export interface PaperAccount {
  id: string;
  name: string;
  initialCash: number;
  cash: number;
  marketValue: number;
  totalEquity: number;
  unrealizedPnl: number | null;
  valuationStatus: string;
  status: string;
  createdAt: string;
  updatedAt: string;
  positions: PositionView[];
  orders: Record<string, unknown>[];
}

export interface TechnicalRisk {
  level?: string;
  verdict?: string;
  [key: string]: unknown;
}

export interface BarFileOutcome {
  file: string;
  state: "imported" | "refused" | "cancelled";
  code: string;
  name: string;
  layout: string;
  adjustment: string;
  importedRows: number;
  refusedRows: number;
  refusals: Array<{ line: number; reason: string }>;
  reason: string;
  [key: string]: unknown;
}

/** What the window's bar-file import answers. */
export interface BarFileImportResult extends Answered {
  cancelled: boolean;
  fileCount: number;
  files: BarFileOutcome[];
  skipped: Array<{ file: string; reason: string; [key: string]: unknown }>;
  datasetVersions: string[];
  totals: {
    importedFiles: number;
    refusedFiles: number;
    skippedFiles: number;
    cancelledFiles: number;
    importedRows: number;
    refusedRows: number;
  };
}

/** The state of the dashboards (only the keys the pages read are typed). */
export interface DashboardState {
  watchList: Array<{ type?: string; code: string; name: string }>;
  stockWatchList: Array<{ code: string; name: string; [key: string]: unknown }>;
  [key: string]: unknown;
}

/** One code of a fetch from the providers. */
export interface BarFetchCode {
  code: string;
  name: string;
  provider: string;
  fetchedRows: number;
  importedRows: number;
  invalidRows: number;
  startDate: string;
  endDate: string;
  error: string | null;
  [key: string]: unknown;
}

/** What a fetch of daily bars from the providers answers. */
export interface BarFetchAnswer extends Answered {
  cancelled: boolean;
  mode: string;
  adjustment: string;
  requestedCodes: number;
  importedCodes: number;
  importedRows: number;
  fetchedRows: number;
  failedCodes: string[];
  cancelledCodes: string[];
  backup: BackupInfo | null;
  datasetVersion: string | null;
  stocks: BarFetchCode[];
  errors: Array<{ code: string; error: string }>;
  overview?: Overview;
}

/** The data folder at a glance. */
export interface StorageHealth extends Answered {
  database: { path: string; sizeBytes: number; walBytes: number };
  columnStore: { path: string; state: string; present: boolean; stale: boolean; sizeBytes: number; datasetVersion: string };
  newestBackup: { path: string; createdAt: string; sizeBytes: number } | null;
  backupCount: number;
  backupBytes: number;
  disk: { path: string; freeBytes: number; capacityBytes: number };
}
