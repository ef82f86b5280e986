// Manual portfolios for the pages: the overview's list kept current, and the operations on it
// (events, cash, deleting a position or a portfolio). Failures are thrown with the host's message.
import { computed } from "vue";
import { callJson } from "@/host/client";
import type { BackupInfo, Overview } from "@/host/documents";
import { useOverview } from "../useOverview";
import type { CashAnswer, ManualPortfolioView, OverviewAnswer, PortfoliosAnswer } from "./portfolioTypes";
import { eventDocument, newPortfolioId, type HoldingEventForm } from "./holdingEvent";

export function useHoldings() {
  const { overview, apply } = useOverview();
  const portfolios = computed(() => (overview.value?.manualPortfolios ?? []) as unknown as ManualPortfolioView[]);

  function keep(list: ManualPortfolioView[]): void {
    if (overview.value) overview.value = { ...overview.value, manualPortfolios: list as unknown as Overview["manualPortfolios"] };
  }

  /** Records the event; answers the id of the portfolio it went into. */
  async function recordEvent(form: HoldingEventForm): Promise<string> {
    const document = eventDocument(form, newPortfolioId());
    const answer = await callJson<PortfoliosAnswer>("quant_record_holding_event", JSON.stringify(document));
    keep(answer.portfolios);
    return String(document.portfolioId);
  }

  /** Sets the cash balance; answers the backup the host took before the change. */
  async function setCash(portfolioId: string, cash: number | null): Promise<BackupInfo | null> {
    const answer = await callJson<CashAnswer>("quant_update_holding_cash", JSON.stringify({ portfolioId, cash }));
    apply(answer.overview);
    return answer.backup;
  }

  async function deletePosition(portfolioId: string, code: string): Promise<void> {
    apply((await callJson<OverviewAnswer>("quant_delete_holding_position", portfolioId, code)).overview);
  }

  async function deletePortfolio(portfolioId: string): Promise<void> {
    apply((await callJson<OverviewAnswer>("quant_delete_holding_portfolio", portfolioId)).overview);
  }

  return { portfolios, recordEvent, setCash, deletePosition, deletePortfolio };
}
