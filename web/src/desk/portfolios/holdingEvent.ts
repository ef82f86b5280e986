// The event document of a manual holding from the page's form, and the Chinese names of the
// event types. Quantities of real holdings are typed in shares (bonus shares make odd lots).

export const EVENT_TYPE_NAMES: Record<string, string> = {
  buy: "买入",
  sell: "卖出",
  opening: "期初持仓",
  bonus: "送转股",
  adjustment: "调整",
  dividend: "分红",
};

export function eventTypeName(type: unknown): string {
  return typeof type === "string" ? (EVENT_TYPE_NAMES[type] ?? type) : "-";
}

export interface HoldingEventForm {
  portfolioId: string; // "" opens a new portfolio named portfolioName
  portfolioName: string;
  code: string;
  eventType: string;
  quantity: number | null;
  price: number | null;
  tradeDate: string | null;
  note: string;
}

export function emptyEventForm(portfolioId = ""): HoldingEventForm {
  return { portfolioId, portfolioName: "", code: "", eventType: "buy", quantity: 100, price: null, tradeDate: null, note: "" };
}

/** A fresh id for a new portfolio: the host opens a portfolio under an id it does not know. */
export function newPortfolioId(now = Date.now(), salt = Math.random()): string {
  return `mp-${now.toString(36)}${Math.floor(salt * 1e6).toString(36)}`;
}

/** The event as the host reads it; `newId` names the portfolio when the form opens a new one. */
export function eventDocument(form: HoldingEventForm, newId: string): Record<string, unknown> {
  const document: Record<string, unknown> = {
    code: form.code.trim(),
    eventType: form.eventType,
    quantity: form.quantity ?? 0,
    price: form.price ?? 0,
  };
  document.portfolioId = form.portfolioId || newId;
  if (!form.portfolioId && form.portfolioName.trim()) document.portfolioName = form.portfolioName.trim();
  if (form.tradeDate) document.tradeDate = form.tradeDate;
  if (form.note.trim()) document.note = form.note.trim();
  return document;
}
