// The order document of a paper order from the page's form: quantity typed in lots of 100
// shares, the price typed or taken from the latest stored close. The host checks the rest.

export const SHARES_PER_LOT = 100;

export interface OrderForm {
  accountId: string;
  code: string;
  side: "buy" | "sell";
  lots: number | null;
  priceMode: "typed" | "latest";
  price: number | null;
  tradeDate: string | null;
  note: string;
}

export function emptyOrderForm(accountId = ""): OrderForm {
  return { accountId, code: "", side: "buy", lots: 1, priceMode: "latest", price: null, tradeDate: null, note: "" };
}

/** The order as the host reads it; `price` is the price the order fills at. */
export function orderDocument(form: OrderForm, price: number | null): Record<string, unknown> {
  const document: Record<string, unknown> = {
    accountId: form.accountId,
    code: form.code.trim(),
    side: form.side,
    quantity: form.lots === null ? 0 : Math.round(form.lots * SHARES_PER_LOT),
    price: price ?? 0,
  };
  if (form.tradeDate) document.tradeDate = form.tradeDate;
  if (form.note.trim()) document.note = form.note.trim();
  return document;
}
