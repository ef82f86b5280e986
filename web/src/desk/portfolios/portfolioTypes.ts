// The documents of paper accounts and manual holdings as the host answers them: account and
// portfolio views, positions with their price audit and technical risk, orders and events.
import type { Answered, BackupInfo, Overview } from "@/host/documents";

export interface RiskEvidence {
  type: string;
  level: string;
  side: string;
  text: string;
  score: number;
}

/** The technical risk snapshot of a position; an empty object where the code has none. */
export interface TechnicalRiskSnapshot {
  available?: boolean;
  code?: string;
  date?: string;
  level?: string;
  score?: number;
  signalSide?: string;
  trendState?: string;
  summary?: string;
  sellScore?: number;
  buyScore?: number;
  indicators?: Record<string, number | null>;
  evidence?: RiskEvidence[];
}

/** Where a position's latest price came from and how fresh it is. */
export interface PriceAudit {
  priceDate: string;
  priceSource: string;
  priceSourceLabel: string;
  priceStatus: string;
  priceReliable: boolean;
  priceVerified: boolean;
  priceStale: boolean;
  priceLagDays: number;
  priceReferenceDate: string;
  priceImportedAt: string;
  priceAdjustment: string;
  dataName: string;
  dataSource: string;
}

export interface HeldPosition extends PriceAudit {
  code: string;
  name: string;
  recordedName: string;
  nameSource: string;
  quantity: number;
  avgCost: number;
  lastPrice: number | null;
  marketValue: number | null;
  unrealizedPnl: number | null;
  unrealizedPnlPct: number | null;
  technicalRisk: TechnicalRiskSnapshot;
}

/** The valuation both kinds of book share. */
export interface Valuation {
  id: string;
  name: string;
  marketValue: number;
  totalEquity: number;
  positionCost: number;
  unpricedCost: number;
  unrealizedPnl: number | null;
  pricedPositionCount: number;
  priceMissingCount: number;
  priceStaleCount: number;
  valuationStatus: string;
  valuationComplete: boolean;
  createdAt: string;
  updatedAt: string;
  positions: HeldPosition[];
}

export interface PaperOrder {
  id: string;
  accountId: string;
  code: string;
  name: string;
  side: "buy" | "sell";
  quantity: number;
  price: number;
  amount: number;
  fee: number;
  tradeDate: string;
  status: string;
  note: string;
  createdAt: string;
}

export interface PaperAccountView extends Valuation {
  initialCash: number;
  cash: number;
  status: string;
  orders: PaperOrder[];
}

export interface ManualEvent {
  id: string;
  code: string;
  name: string;
  eventType: string;
  quantity: number;
  price: number;
  tradeDate: string;
  note: string;
  createdAt: string;
}

export interface ManualPortfolioView extends Valuation {
  cash: number | null;
  cashKnown: boolean;
  events: ManualEvent[];
}

export interface AccountAnswer extends Answered {
  account: PaperAccountView;
  orderId?: string;
}

export interface OverviewAnswer extends Answered {
  overview: Overview;
}

export interface PortfoliosAnswer extends Answered {
  eventId?: string;
  portfolios: ManualPortfolioView[];
}

export interface CashAnswer extends PortfoliosAnswer, OverviewAnswer {
  portfolioId: string;
  cash: number;
  backup: BackupInfo | null;
}
