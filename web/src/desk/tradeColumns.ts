// The columns of a trades table, for single-stock runs and, with the stock, for market runs.
import type { Column } from "@/components/table";
import type { TradeRecord } from "@/host/documents";
import { direction } from "@/shell/format";

export function tradeColumns(withStock: boolean): Column<TradeRecord>[] {
  const stock: Column<TradeRecord>[] = withStock
    ? [
        { key: "code", title: "代码", width: 80 },
        { key: "name", title: "名称", width: 100 },
      ]
    : [];
  return [
    { key: "date", title: "成交日", width: 100 },
    ...stock,
    { key: "side", title: "方向", width: 60, format: (v) => (v === "buy" ? "买入" : "卖出"), tone: (v) => (v === "buy" ? "up" : "down") },
    { key: "price", title: "成交价", kind: "price" },
    { key: "quantity", title: "数量", kind: "number" },
    { key: "amount", title: "金额", kind: "money" },
    { key: "fee", title: "费用", kind: "money" },
    { key: "pnl", title: "盈亏", kind: "money", tone: direction },
    { key: "reason", title: "原因", width: 240 },
  ];
}
