import { describe, expect, it } from "vitest";
import type { TradeRecord } from "@/host/documents";
import { stockContributions } from "./contributions";

const trade = (code: string, side: "buy" | "sell", pnl?: number) =>
  ({ date: "2024-01-02", code, name: code + "名", side, price: 1, quantity: 100, amount: 100, fee: 5, reason: "", pnl }) as TradeRecord;

describe("stockContributions", () => {
  it("counts trades, closes and wins per stock and sorts by realised profit", () => {
    const rows = stockContributions([
      trade("600000", "buy"), trade("600000", "sell", -10.5), trade("000001", "buy"), trade("000001", "sell", 20.1),
      trade("000001", "buy"), trade("000001", "sell", 0.2),
    ]);
    expect(rows).toEqual([
      { code: "000001", name: "000001名", trades: 4, closed: 2, wins: 2, pnl: 20.3 },
      { code: "600000", name: "600000名", trades: 2, closed: 1, wins: 0, pnl: -10.5 },
    ]);
  });
});
