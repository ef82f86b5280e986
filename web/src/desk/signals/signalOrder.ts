// The paper order a signal suggests: its stock and side at the latest close, one lot for a buy,
// the whole holding of the account for a sell.
import { emptyOrderForm, SHARES_PER_LOT, type OrderForm } from "../portfolios/orderForm";
import type { PaperAccountView } from "../portfolios/portfolioTypes";

export function orderFromSignal(signal: { code: string; side: string }, account: PaperAccountView | null): OrderForm {
  const form = emptyOrderForm(account?.id ?? "");
  form.code = signal.code;
  form.side = signal.side === "sell" ? "sell" : "buy";
  if (form.side === "sell") {
    const held = account?.positions.find((p) => p.code === signal.code)?.quantity ?? 0;
    form.lots = Math.max(1, Math.floor(held / SHARES_PER_LOT));
  }
  return form;
}
