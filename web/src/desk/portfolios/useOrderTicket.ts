// One order form with its state: busy while the host works, the host's refusal kept as text
// beside the form, a notice when the order is filled.
import { ref } from "vue";
import { formatPrice } from "@/shell/format";
import { notify } from "@/shell/notices";
import { refusalText } from "./refusal";
import { emptyOrderForm, SHARES_PER_LOT, type OrderForm } from "./orderForm";
import { usePaperAccounts } from "./usePaperAccounts";

export function useOrderTicket() {
  const { placeOrder } = usePaperAccounts();
  const form = ref<OrderForm>(emptyOrderForm());
  const busy = ref(false);
  const refusal = ref("");

  async function submit(): Promise<boolean> {
    busy.value = true;
    refusal.value = "";
    const order = { ...form.value };
    try {
      const price = await placeOrder(order);
      const side = order.side === "buy" ? "买入" : "卖出";
      notify("info", `已${side} ${order.code} ${(order.lots ?? 0) * SHARES_PER_LOT} 股，价格 ${formatPrice(price)}`);
      return true;
    } catch (e) {
      refusal.value = refusalText("模拟下单", e);
      return false;
    } finally {
      busy.value = false;
    }
  }

  return { form, busy, refusal, submit };
}
