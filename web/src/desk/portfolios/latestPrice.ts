// The latest stored close of a stock, the price an order takes when the user asks for it.
import { callJson } from "@/host/client";
import type { StockBarDetail } from "@/host/documents";

export async function latestClose(code: string): Promise<number> {
  const detail = await callJson<StockBarDetail>("quant_get_stock_bars", code.trim(), 1);
  const close = detail.bars?.[detail.bars.length - 1]?.close;
  if (typeof close !== "number" || !(close > 0)) throw new Error(`本地没有 ${code} 的日K收盘价，请填写价格`);
  return close;
}
