// The stock and capital views' readers of provider text, fed answers shaped like the providers'
// own: a normal answer, an empty one, the malformed answers a failing service or a captive portal
// gives, and the GBK answers the host decodes before the page reads them.
import { describe, expect, it } from "vitest";
import { readStockSuggest, stockSuggestUrl } from "./stockSuggest";
import { quoteUrl, readQuote } from "./quote";
import { readSinaQuote, sinaQuoteUrl } from "./sinaQuote";
import { compareBars, providerKlineUrl, readProviderKline } from "./providerKline";
import { dailyFlowUrl, readDailyFlows, readMinuteFlows } from "./fundFlow";
import { boardFlowsUrl, readBoardFlows } from "./boardFlows";
import { readStatement, statementFigure, type Statement } from "./financeStatements";
import { financeRatios } from "./financeRatios";
import { readEarningsRadar, reportPeriodBefore } from "./earningsRadar";
import { mergeEvents, readStockEvents, stockEventsUrl } from "./eventCalendar";
import { futuresRankingUrl, readFuturesRanking } from "./futuresRanking";
import { boardSecid, secid } from "./secid";
import { localTimestamp } from "@/rotation/marketSnapshot";

// What the host hands the page for a body that is not UTF-8: the text decoded as GBK.
const gbk = (bytes: number[]) => new TextDecoder("gbk").decode(new Uint8Array(bytes));
const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));
const MOUTAI_GBK = [0xb9, 0xf3, 0xd6, 0xdd, 0xc3, 0xa9, 0xcc, 0xa8]; // 贵州茅台
const CITIC_GBK = [0xd6, 0xd0, 0xd0, 0xc5, 0xc6, 0xda, 0xbb, 0xf5]; // 中信期货

const emJson = (data: unknown) => JSON.stringify({ rc: 0, rt: 4, svr: 181669449, lt: 1, full: 1, dlmkts: "", data });

describe("addresses", () => {
  it("name the market and keep the user's text out of the query structure", () => {
    expect([secid("600519"), secid("000001"), secid("300750"), secid("830799"), boardSecid("BK0475&x")]).toEqual(["1.600519", "0.000001", "0.300750", "0.830799", "90.BK0475x"]);
    expect(stockSuggestUrl("茅台&type=1")).toContain("input=%E8%8C%85%E5%8F%B0%26type%3D1&type=14");
    expect(quoteUrl("600519")).toContain("/api/qt/stock/get?secid=1.600519&");
    expect(sinaQuoteUrl("000001")).toBe("https://hq.sinajs.cn/list=sz000001");
    expect(providerKlineUrl("600519", "hfq", 260)).toContain("fqt=2&end=20500101&lmt=260");
    expect(dailyFlowUrl("90.BK0475")).toContain("/api/qt/stock/fflow/daykline/get?secid=90.BK0475&");
    expect(boardFlowsUrl("concept")).toContain("fid=f62&fs=m:90+t:3&");
    expect(stockEventsUrl("dividend", "600519")).toContain("filter=%28SECURITY_CODE%3D%22600519%22%29");
    expect(futuresRankingUrl("IF", "20241219")).toBe("https://www.cffex.com.cn/sj/ccpm/202412/19/IF_1.csv");
  });
});

describe("the stock search", () => {
  const table = (Data: unknown) => JSON.stringify({ QuotationCodeTable: { Data, Status: 0, Message: "成功", TotalPage: 1, TotalCount: 2, PageIndex: 1, PageSize: 10, Keyword: "gzmt", RelatedWord: "", SourceName: "QuotationCodeTable", SourceId: 14, ScrollId: "" } });
  const row = (Code: string, Name: string, Classify: string) => ({ Code, Name, PinYin: "GZMT", ID: Code + "1", JYS: "2", Classify, MarketType: "1", SecurityTypeName: "沪A", SecurityType: "1", MktNum: "1", TypeUS: "1", QuoteID: "1." + Code, UnifiedCode: Code, InnerCode: "1" });

  it("keeps the A-share rows once each, as JSON or JSONP", () => {
    const text = table([row("600519", "贵州茅台", "AStock"), row("600519", "贵州茅台", "AStock"), row("00700", "腾讯控股", "HK"), row("BK0477", "酿酒行业", "BK")]);
    const expected = [{ code: "600519", name: "贵州茅台", pinyin: "GZMT", market: "沪A" }];
    expect(readStockSuggest(text)).toEqual(expected);
    expect(readStockSuggest(`jQuery1124_17({${text.slice(1, -1)}});`)).toEqual(expected);
  });

  it.each([
    [table(null), []],
    [table([]), []],
  ])("reads no match %j", (text, rows) => expect(readStockSuggest(text)).toEqual(rows));

  it.each([
    ["", "股票搜索数据格式无效"],
    ["<html>403</html>", "股票搜索返回了网页而不是数据"],
    ['{"QuotationCodeTable":{"Data":"x"}}', "股票搜索数据格式无效"],
    ["[]", "股票搜索数据格式无效"],
  ])("refuses %j", (text, message) => expect(() => readStockSuggest(text)).toThrow(message));
});

describe("the live quote", () => {
  const QUOTE = emJson({ f43: 1658.0, f44: 1665.0, f45: 1645.0, f46: 1650.0, f47: 23456, f48: 3890123456.0, f57: "600519", f58: "贵州茅台", f60: 1655.0, f86: 1734591600, f116: 2.08e12, f162: 25.3, f168: 0.19, f169: 3.0, f170: 0.18 });

  it("reads the figures, the time and a suspended stock's missing price", () => {
    expect(readQuote(QUOTE)).toMatchObject({ code: "600519", name: "贵州茅台", price: 1658, prevClose: 1655, volume: 23456, changePct: 0.18, time: localTimestamp(new Date(1734591600 * 1000)).replace("T", " ") });
    expect(readQuote(emJson({ f43: "-", f57: "600001", f58: "停牌股份", f170: "-" }))).toMatchObject({ price: null, changePct: null });
    expect(readQuote(emJson(null))).toBeNull();
  });

  it.each([
    ['{"rc":102,"data":null}', "个股行情服务拒绝了请求（rc=102）"],
    [emJson({ f43: 1 }), "个股行情数据格式无效"],
    [emJson([1]), "个股行情数据格式无效"],
    ["<!DOCTYPE html>", "个股行情返回了网页而不是数据"],
  ])("refuses %j", (text, message) => expect(() => readQuote(text)).toThrow(message));

  const sinaFields = (name: string, price: string) =>
    [name, "1650.000", "1655.000", price, "1665.000", "1645.000", "1657.990", "1658.000", "2345600", "3890123456.000", ...Array(20).fill("100"), "2024-12-19", "15:00:03", "00", ""].join(",");

  it("reads the second provider's GBK line as the host decodes it", () => {
    const bytes = [...ascii('var hq_str_sh600519="'), ...MOUTAI_GBK, ...ascii(sinaFields("", "1658.000").slice(0)), ...ascii('";\n')];
    const quote = readSinaQuote(gbk(bytes));
    expect(quote).toMatchObject({ code: "600519", name: "贵州茅台", price: 1658, volume: 23456, time: "2024-12-19 15:00:03", source: "新浪财经" });
    expect(quote?.changePct).toBeCloseTo(0.1813, 3);
  });

  it("reads an unknown code, a suspended stock and a damaged name", () => {
    expect(readSinaQuote('var hq_str_sz000003="";\n')).toBeNull();
    expect(readSinaQuote(`var hq_str_sh600001="${sinaFields("停牌", "0.000")}";`)).toMatchObject({ price: null, change: null });
    // Bytes that are neither UTF-8 nor GBK reach the page as replacement characters, kept as text.
    expect(readSinaQuote(`var hq_str_sh600519="\uFFFD\uFFFD${sinaFields("", "1.000")}";`)?.name).toBe("\uFFFD\uFFFD");
  });

  it.each(["", "<html></html>", 'var hq_str_sh600519="a,b,c";', "var hq_str_sh600519=1;"])("refuses %j", (text) => {
    expect(() => readSinaQuote(text)).toThrow("新浪行情数据格式无效");
  });
});

describe("the provider's K-line and the stored bars", () => {
  const kline = (lines: unknown) => emJson({ code: "600519", market: 1, name: "贵州茅台", decimal: 2, dktotal: 3, preKPrice: 1600, klines: lines });

  it("reads the bars oldest first and drops damaged lines", () => {
    const bars = readProviderKline(kline(["2024-12-19,1650.00,1658.00,1665.00,1645.00,23456,3890123456.00,1.21,0.18,3.00,0.19", "2024-12-18,1,2,3,0.5,10,20,1,2,3,4", "2024-12-17,-,-,-,-,0,0,0,0,0,0", 5, "x"]));
    expect(bars.map((b) => b.date)).toEqual(["2024-12-18", "2024-12-19"]);
    expect(bars[1]).toEqual({ date: "2024-12-19", open: 1650, high: 1665, low: 1645, close: 1658, volume: 23456, amount: 3890123456, changePct: 0.18, turnover: 0.19 });
  });

  it.each([
    [emJson(null), 0],
    [kline([]), 0],
    [emJson({ code: "600519" }), 0],
  ])("reads no bars %j", (text, count) => expect(readProviderKline(text)).toHaveLength(count));

  it.each([
    [kline("2024-12-19"), "K线数据格式无效"],
    ['{"rc":1}', "K线服务拒绝了请求（rc=1）"],
    ["null", "K线数据格式无效"],
  ])("refuses %j", (text, message) => expect(() => readProviderKline(text)).toThrow(message));

  it("shows missing dates inside the common range and closes that differ beyond rounding", () => {
    const bar = (date: string, close: number) => ({ date, open: close, high: close, low: close, close, volume: 1, amount: 1 });
    const stored = [bar("2024-01-02", 10), bar("2024-01-03", 10.5), bar("2024-01-04", 11), bar("2024-01-08", 12)];
    const provider = [bar("2024-01-03", 10.504), bar("2024-01-04", 11.2), bar("2024-01-05", 11.5), bar("2024-01-08", 12), bar("2024-01-09", 12.5)];
    const c = compareBars(stored, provider);
    expect(c).toMatchObject({ common: 3, onlyStored: [], onlyProvider: ["2024-01-05"] });
    expect(c.mismatches).toEqual([{ date: "2024-01-04", stored: 11, provider: 11.2, diffPct: expect.closeTo(1.818, 2) }]);
    expect(compareBars([], provider)).toMatchObject({ common: 0, onlyStored: [], onlyProvider: [] });
  });
});

describe("fund flows", () => {
  const flows = (klines: unknown) => emJson({ code: "600519", market: 1, name: "贵州茅台", klines });

  it("reads the flows by day and within the day", () => {
    const days = readDailyFlows(flows(["2024-12-19,-123456789.0,50000000.0,40000000.0,-23456789.0,-100000000.0,-3.17,1.29,1.03,-0.60,-2.57,1658.00,0.18,0.00,0.00", "bad,1"]));
    expect(days).toEqual([{ date: "2024-12-19", main: -123456789, small: 5e7, medium: 4e7, large: -23456789, superLarge: -1e8, mainPct: -3.17, close: 1658, changePct: 0.18 }]);
    const minutes = readMinuteFlows(flows(["2024-12-19 09:31,-1000.0,500.0,500.0,-400.0,-600.0", "2024-12-19 09:32,-,1,1,1,1"]));
    expect(minutes).toEqual([{ time: "09:31", main: -1000, small: 500, medium: 500, large: -400, superLarge: -600 }]);
  });

  it("reads a code without flows and refuses damaged answers", () => {
    expect(readDailyFlows(emJson(null))).toEqual([]);
    expect(readMinuteFlows(flows([]))).toEqual([]);
    expect(() => readDailyFlows(flows({}))).toThrow("资金流向数据格式无效");
    expect(() => readMinuteFlows('{"rc":3,"data":null}')).toThrow("分时资金服务拒绝了请求（rc=3）");
  });

  it("reads the boards' flows over one, five and ten days", () => {
    const text = emJson({ total: 2, diff: [{ f12: "BK0477", f14: "酿酒行业", f3: 1.2, f62: 5.6e8, f184: 3.1, f109: 2.5, f164: 1.2e9, f160: -1, f174: -3e8 }, { f12: "BK0475", f14: "银行", f3: "-", f62: "-", f184: "-", f109: "-", f164: "-", f160: "-", f174: "-" }] });
    const [drink, bank] = readBoardFlows(text);
    expect(drink).toEqual({ code: "BK0477", name: "酿酒行业", changePct: 1.2, main1: 5.6e8, mainPct1: 3.1, change5: 2.5, main5: 1.2e9, change10: -1, main10: -3e8 });
    expect(bank).toMatchObject({ main1: null, main10: null });
    expect(readBoardFlows('{"rc":0,"data":null}')).toEqual([]);
  });
});

// The company-basics answers: the table as JSON text under flashData.
const flash = (title: unknown[], report: unknown[][], year: unknown[][]) => JSON.stringify({ flashData: JSON.stringify({ title, report, year }) });
const BENEFIT = flash(
  ["科目\\/时间", ["报告期", ""], ["*营业总收入", "元"], ["其中：营业成本", "元"], ["*归属于母公司所有者的净利润", "元"]],
  [["2024-09-30", "2024-06-30"], ["2024-09-30", "2024-06-30"], ["1,231.23亿", "834.51亿"], ["100亿", "70亿"], ["608.28亿", "416.96亿"]],
  [["2023", "2022", "2021"], ["2023", "2022", "2021"], ["1.51千亿", "1.28千亿", "1.09千亿"], ["120亿", "100亿", "90亿"], ["747.34亿", "627.16亿", "524.60亿"]],
);
const DEBT = flash(
  ["科目\\/时间", ["报告期", ""], ["*资产合计", "元"], ["*负债合计", "元"], ["*归属于母公司所有者权益合计", "元"]],
  [["2024-09-30"], ["2024-09-30"], ["2.8千亿"], ["300亿"], ["2.4千亿"]],
  [["2023", "2022"], ["2023", "2022"], ["2.73千亿", "2.54千亿"], ["509.0亿", "490.7亿"], ["2.15千亿", "1.97千亿"]],
);

describe("financial statements", () => {
  it.each([
    ["1,234.56万", 12345600],
    ["2.73千亿", 273000000000],
    ["-8.1亿", -810000000],
    ["12.5%", 12.5],
    ["", null],
    ["--", null],
    [false, null],
    ["1e5", null],
  ])("reads the figure %j", (text, value) => {
    const n = statementFigure(text);
    if (value === null) expect(n).toBeNull();
    else expect(n).toBeCloseTo(value, 2);
  });

  it("reads the periods and the lines with figures of both tables", () => {
    const s = readStatement(BENEFIT, "benefit");
    expect(s.byReport.periods).toEqual(["2024-09-30", "2024-06-30"]);
    expect(s.byReport.items.map((i) => i.name)).toEqual(["*营业总收入", "其中：营业成本", "*归属于母公司所有者的净利润"]);
    expect(s.byReport.items[0]).toMatchObject({ unit: "元", values: [123123000000, 83451000000] });
    expect(s.byYear.periods).toEqual(["2023", "2022", "2021"]);
  });

  it("derives growth, margins, ROE and the debt ratio over the years, oldest first", () => {
    const statements: Statement[] = [readStatement(BENEFIT, "benefit"), readStatement(DEBT, "debt")];
    const [first, , last] = financeRatios(statements);
    expect(first).toMatchObject({ period: "2021", revenueGrowth: null, roe: null, debtRatio: null });
    expect(last?.period).toBe("2023");
    expect(last?.revenueGrowth).toBeCloseTo(17.97, 2);
    expect(last?.profitGrowth).toBeCloseTo(19.16, 2);
    expect(last?.grossMargin).toBeCloseTo(92.05, 2);
    expect(last?.netMargin).toBeCloseTo(49.49, 2);
    expect(last?.roe).toBeCloseTo(34.76, 2);
    expect(last?.debtRatio).toBeCloseTo(18.64, 2);
    expect(financeRatios([])).toEqual([]);
  });

  it.each([['{"flashData":""}'], ['{"flashData":null}'], ["{}"]])("reads a stock without statements %j", (text) => {
    expect(readStatement(text, "cash").byYear).toEqual({ periods: [], items: [] });
  });

  it.each([
    ['{"flashData":"{bad"}', "现金流量表数据格式无效"],
    ['{"flashData":"{\\"title\\":5}"}', "现金流量表数据格式无效"],
    ["<html>404 Not Found</html>", "现金流量表返回了网页而不是数据"],
    ["[1]", "现金流量表数据格式无效"],
  ])("refuses %j", (text, message) => expect(() => readStatement(text, "cash")).toThrow(message));
});

describe("the data centre's reports", () => {
  const answer = (data: unknown[]) => JSON.stringify({ version: "a1b2", result: { pages: 1, data, count: data.length }, success: true, message: "ok", code: 0 });
  const EMPTY = '{"version":null,"result":null,"success":false,"message":"返回数据为空","code":9201}';

  it("reads the earnings radar of a period", () => {
    const rows = readEarningsRadar(answer([{ SECURITY_CODE: "600519", SECURITY_NAME_ABBR: "贵州茅台", NOTICE_DATE: "2024-10-26 00:00:00", BASIC_EPS: 48.42, TOTAL_OPERATE_INCOME: 120945000000, YSTZ: 16.91, PARENT_NETPROFIT: 60828000000, SJLTZ: 15.04, WEIGHTAVG_ROE: 26.5, XSMLL: 91.5 }, { SECURITY_CODE: null }]));
    expect(rows).toEqual([{ code: "600519", name: "贵州茅台", noticeDate: "2024-10-26", eps: 48.42, revenue: 120945000000, revenueGrowth: 16.91, profit: 60828000000, profitGrowth: 15.04, roe: 26.5, grossMargin: 91.5 }]);
    expect(readEarningsRadar(EMPTY)).toEqual([]);
  });

  it.each([
    [new Date(2024, 11, 19), "2024-09-30"],
    [new Date(2025, 0, 5), "2024-12-31"],
    [new Date(2024, 2, 31), "2023-12-31"],
    [new Date(2024, 3, 1), "2024-03-31"],
  ])("chooses the report period before %s", (at, period) => expect(reportPeriodBefore(at)).toBe(period));

  it("reads each kind of event and merges them newest first", () => {
    const dividends = readStockEvents(answer([{ PLAN_NOTICE_DATE: "2024-06-01 00:00:00", EX_DIVIDEND_DATE: "2024-06-19 00:00:00", IMPL_PLAN_PROFILE: "10派308.76元(含税)", ASSIGN_PROGRESS: "实施方案" }]), "dividend");
    const unlocks = readStockEvents(answer([{ FREE_DATE: "2025-01-10 00:00:00", FREE_SHARES_TYPE: "定向增发机构配售股份", LIFT_NUM: 1200000, FREE_RATIO: 0.5 }, { FREE_DATE: null }]), "unlock");
    const meetings = readStockEvents(answer([{ MEETING_DATE: "2024-05-29 00:00:00", MEETING_TITLE: "2023年年度股东大会", MEETING_TYPE: "年度股东大会" }]), "meeting");
    expect(mergeEvents([dividends, unlocks, meetings])).toEqual([
      { date: "2025-01-10", kind: "unlock", title: "定向增发机构配售股份", detail: "1200000 股 占流通股 0.50%" },
      { date: "2024-06-19", kind: "dividend", title: "10派308.76元(含税)", detail: "实施方案" },
      { date: "2024-05-29", kind: "meeting", title: "2023年年度股东大会", detail: "年度股东大会" },
    ]);
  });

  it.each([
    ['{"success":false,"message":"参数错误","code":9501}', "分红服务拒绝了请求：参数错误"],
    ['{"success":true,"result":{"data":"x"}}', "分红数据格式无效"],
    ["<html></html>", "分红返回了网页而不是数据"],
  ])("refuses %j", (text, message) => expect(() => readStockEvents(text, "dividend")).toThrow(message));
});

describe("the futures members' position ranking", () => {
  const HEAD = "交易日,合约,排名,成交量排名,,,持买单量排名,,,持卖单量排名,,\n,,,会员简称,成交量,比上一交易日增减,会员简称,持买单量,比上一交易日增减,会员简称,持卖单量,比上一交易日增减\n";
  const CSV = HEAD +
    "20241219,IF2412  ,1,国泰君安,12345,-234,中信期货,23456,123,中信期货,34567,-45\n" +
    '20241219,IF2412  ,2,中信期货,11111,10,国泰君安,"1,000",5,海通期货,2000,7\r\n' +
    "20241219,IF2501,1,中信期货,500,1,中信期货,800,8,国泰君安,300,-3\n";

  it("sums the ranked members' long and short positions over the contracts", () => {
    const day = readFuturesRanking(CSV);
    expect(day).toMatchObject({ date: "20241219", contracts: ["IF2412", "IF2501"], long: 25256, short: 36867, net: -11611 });
    expect(day?.members.map((m) => [m.name, m.long, m.short])).toEqual([["国泰君安", 1000, 300], ["海通期货", 0, 2000], ["中信期货", 24256, 34567]]);
    expect(day?.members.find((m) => m.name === "中信期货")).toMatchObject({ longChange: 131, shortChange: -45 });
  });

  it("reads the file as the host decodes its GBK bytes", () => {
    const line = [...ascii("20241219,IH2412,1,"), ...CITIC_GBK, ...ascii(",10,1,"), ...CITIC_GBK, ...ascii(",900,9,"), ...CITIC_GBK, ...ascii(",400,-4\r\n")];
    expect(readFuturesRanking(gbk(line))?.members).toEqual([{ name: "中信期货", long: 900, longChange: 9, short: 400, shortChange: -4 }]);
  });

  it.each([[""], [HEAD], ["交易日,合约\n"]])("reads a day without rankings %j", (text) => expect(readFuturesRanking(text)).toBeNull());

  it.each([
    ["<html><body>404</body></html>", "持仓排名返回了网页而不是数据"],
    ["\uFFFD\uFFFD,\uFFFD\n1,2,3", "持仓排名数据格式无效"],
  ])("refuses %j", (text, message) => expect(() => readFuturesRanking(text)).toThrow(message));
});
