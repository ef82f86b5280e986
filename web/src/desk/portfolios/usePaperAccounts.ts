// Paper accounts for the pages: the overview's list kept current, and the operations on it
// (create, delete, orders, deleting a position's ledger). Failures are thrown with the host's
// message for the caller to show.
import { computed } from "vue";
import { callJson } from "@/host/client";
import type { Overview } from "@/host/documents";
import { useOverview } from "../useOverview";
import type { AccountAnswer, OverviewAnswer, PaperAccountView } from "./portfolioTypes";
import { replaceBook } from "./books";
import { orderDocument, type OrderForm } from "./orderForm";
import { latestClose } from "./latestPrice";

export function usePaperAccounts() {
  const { overview, apply } = useOverview();
  const accounts = computed(() => (overview.value?.paperAccounts ?? []) as unknown as PaperAccountView[]);

  function keep(account: PaperAccountView): void {
    if (!overview.value) return;
    overview.value = { ...overview.value, paperAccounts: replaceBook(accounts.value, account) as unknown as Overview["paperAccounts"] };
  }

  async function create(name: string, initialCash: number | null): Promise<PaperAccountView> {
    const answer = await callJson<AccountAnswer>("quant_create_paper_account", JSON.stringify({ name: name.trim(), initialCash }));
    keep(answer.account);
    return answer.account;
  }

  async function remove(accountId: string): Promise<void> {
    apply((await callJson<OverviewAnswer>("quant_delete_paper_account", accountId)).overview);
  }

  /** Places the order at the typed price or the latest stored close; answers that price. */
  async function placeOrder(form: OrderForm): Promise<number> {
    const price = form.priceMode === "latest" ? await latestClose(form.code) : form.price;
    const answer = await callJson<AccountAnswer>("quant_place_paper_order", JSON.stringify(orderDocument(form, price)));
    keep(answer.account);
    return price ?? 0;
  }

  async function deletePosition(accountId: string, code: string): Promise<void> {
    apply((await callJson<OverviewAnswer>("quant_delete_paper_position", accountId, code)).overview);
  }

  return { accounts, create, remove, placeOrder, deletePosition };
}
