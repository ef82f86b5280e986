import { describe, expect, it } from "vitest";
import { emptyOrderForm, orderDocument } from "./orderForm";
import { emptyEventForm, eventDocument, newPortfolioId } from "./holdingEvent";
import { chosenBook, replaceBook } from "./books";
import { priceAuditText, priceAuditTone, valuationFigures } from "./valuation";
import { indicatorItems, riskVerdict } from "./technicalRisk";
import type { HeldPosition, Valuation } from "./portfolioTypes";

describe("order document", () => {
  it.each<[string, Partial<ReturnType<typeof emptyOrderForm>>, number | null, Record<string, unknown>]>([
    ["lots become shares", { code: " 600000 ", lots: 3 }, 10.5, { accountId: "pa1", code: "600000", side: "buy", quantity: 300, price: 10.5 }],
    ["an empty quantity and price reach the host as 0", { code: "600000", lots: null, side: "sell" }, null, { quantity: 0, price: 0, side: "sell" }],
    ["half a lot is 50 shares", { code: "600000", lots: 0.5 }, 1, { quantity: 50 }],
    ["date and note when given", { code: "600000", tradeDate: "2023-09-07", note: "  试单 " }, 1, { tradeDate: "2023-09-07", note: "试单" }],
  ])("%s", (_name, change, price, expected) => {
    expect(orderDocument({ ...emptyOrderForm("pa1"), ...change }, price)).toMatchObject(expected);
  });
});

describe("holding event document", () => {
  it.each<[string, Partial<ReturnType<typeof emptyEventForm>>, Record<string, unknown>]>([
    ["into a chosen portfolio", { portfolioId: "mp1", portfolioName: "ignored", code: "000001" }, { portfolioId: "mp1", code: "000001", eventType: "buy", quantity: 100, price: 0 }],
    ["opening a new one by name", { portfolioName: " 实盘 ", code: "000001" }, { portfolioId: "mp-new", portfolioName: "实盘" }],
    ["a dividend with nothing typed", { portfolioId: "mp1", code: "000001", eventType: "dividend", quantity: null }, { eventType: "dividend", quantity: 0, price: 0 }],
  ])("%s", (_name, change, expected) => {
    const document = eventDocument({ ...emptyEventForm(), ...change }, "mp-new");
    expect(document).toMatchObject(expected);
    if (change.portfolioId) expect(document).not.toHaveProperty("portfolioName");
  });

  it("makes a new id each time", () => {
    expect(newPortfolioId(1, 0.1)).not.toBe(newPortfolioId(1, 0.2));
    expect(newPortfolioId()).toMatch(/^mp-[0-9a-z]+$/);
  });
});

describe("books", () => {
  const list = [{ id: "a", v: 1 }, { id: "b", v: 1 }];
  it("replaces a book in place, or puts a new one first", () => {
    expect(replaceBook(list, { id: "b", v: 2 })).toEqual([{ id: "a", v: 1 }, { id: "b", v: 2 }]);
    expect(replaceBook(list, { id: "c", v: 3 }).map((b) => b.id)).toEqual(["c", "a", "b"]);
  });
  it.each<[string, string | null]>([["b", "b"], ["gone", "a"], ["", "a"]])("chooses %j", (id, chosen) => {
    expect(chosenBook(list, id)?.id ?? null).toBe(chosen);
    expect(chosenBook([], id)).toBeNull();
  });
});

const position = (change: Partial<HeldPosition>): HeldPosition =>
  ({
    code: "600519", priceReliable: true, priceStale: false, priceStatus: "verified", priceSourceLabel: "本地日K收盘 · csv",
    priceDate: "2023-09-08", priceLagDays: 0, priceReferenceDate: "2023-09-08", ...change,
  }) as HeldPosition;

describe("price audit", () => {
  it.each<[Partial<HeldPosition>, string, string]>([
    [{}, "本地日K收盘 · csv 2023-09-08（已核验）", "ok"],
    [{ priceStale: true, priceStatus: "stale", priceDate: "2023-08-25", priceLagDays: 14 }, "本地日K收盘 · csv 2023-08-25（陈旧，比市场最新日 2023-09-08 晚 14 天）", "warn"],
    [{ priceReliable: false, priceSourceLabel: "缺少本地日K", priceDate: "" }, "缺少本地日K", "bad"],
  ])("%o", (change, text, tone) => {
    expect(priceAuditText(position(change))).toBe(text);
    expect(priceAuditTone(position(change))).toBe(tone);
  });

  it("says when cash is unknown and shows unpriced cost only when there is some", () => {
    const book = { totalEquity: 9785, marketValue: 9785, positionCost: 5000, unpricedCost: 0, unrealizedPnl: 4785, valuationStatus: "partial", pricedPositionCount: 1, priceMissingCount: 1, priceStaleCount: 0 } as Valuation;
    const labels = (items: { label: string; value: string }[]) => Object.fromEntries(items.map((i) => [i.label, i.value]));
    expect(labels(valuationFigures(book, null))).toMatchObject({ 现金: "未录入", 估值: "部分缺价", "已估值 / 缺价 / 陈旧": "1 / 1 / 0" });
    expect(labels(valuationFigures(book, 0))).not.toHaveProperty("未估值成本");
    expect(labels(valuationFigures({ ...book, unpricedCost: 12 }, 0))).toMatchObject({ 现金: "0.00", 未估值成本: "12.00" });
  });
});

describe("technical risk", () => {
  it.each<[Record<string, unknown>, string]>([
    [{ available: true, level: "medium", score: 36, signalSide: "sell", trendState: "weak" }, "中风险 · 风险分 36 · 倾向卖出 · 趋势转弱"],
    [{ available: false, summary: "本地K线不足30根，暂不生成技术面风控结论" }, "本地K线不足30根，暂不生成技术面风控结论"],
    [{}, "暂无技术面风控结论"],
  ])("verdict of %o", (risk, text) => {
    expect(riskVerdict(risk)).toBe(text);
  });

  it("lists the indicators present in a fixed order with their decimals; null shows a dash", () => {
    const items = indicatorItems({ indicators: { macdDif: 0.35361, close: 18.64, ma60: null, return20Pct: 8.44 } });
    expect(items).toEqual([
      { label: "收盘", value: "18.64" },
      { label: "MA60", value: "-" },
      { label: "DIF", value: "0.3536" },
      { label: "20日涨幅", value: "+8.44%" },
    ]);
  });
});
