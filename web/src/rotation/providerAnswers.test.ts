// The start page's readers of provider text, fed answers shaped like the providers' own: a
// normal day, an empty day and the malformed answers a failing service or a captive portal gives.
import { describe, expect, it } from "vitest";
import { boardMembersUrl, readBoardMembers, readSectorBoard } from "./boardRanking";
import { readLimitUpPool } from "./limitUpPool";
import { readLimitUpReasons, withReasons } from "./limitUpReasons";
import { readIndices } from "./marketSummary";

const clist = (diff: unknown) => JSON.stringify({ rc: 0, rt: 6, svr: 181669449, lt: 1, full: 1, dlmkts: "", data: { total: 2, diff } });

const BOARD = clist([
  { f2: 1234.56, f3: 2.31, f6: 3.2e10, f12: "BK1036", f14: "半导体", f62: 1.25e9, f184: 3.9, f104: 40, f105: 8, f128: "中芯国际", f136: 10.01, f140: "688981" },
  { f2: "-", f3: "-", f6: "-", f12: "BK0475", f14: "<b>银行</b>", f62: "-", f184: "-", f104: "-", f105: "-", f128: "-", f136: "-", f140: "-" },
]);

const ZT_POOL = JSON.stringify({
  rc: 0, rt: 4, svr: 182995791, lt: 1, full: 1, dlmkts: "",
  data: {
    tc: 2, qdate: 20261218,
    pool: [
      { c: "600000", m: 1, n: "浦发银行", p: 10230, zdp: 10.0, amount: 1.2e9, ltsz: 3e11, tshare: 3e11, hs: 0.41, lbc: 1, fbt: 93000, lbt: 93000, fund: 2.5e8, zbc: 0, hybk: "银行", zttj: { days: 1, ct: 1 } },
      { c: "300750", m: 0, n: "宁德时代", p: 220500, zdp: 20.0, amount: 9e9, hs: 2.1, lbc: 3, fbt: 101503, lbt: 134501, fund: 8e8, zbc: 2, hybk: "电池", zttj: { days: 3, ct: 3 } },
      { c: "", n: "无代码" },
    ],
  },
});

const THS_POOL = JSON.stringify({
  status_code: 0, status_msg: "success",
  data: {
    page: { limit: 200, total: 1, count: 1, page: 1 },
    info: [{ code: "300750", name: "宁德时代", reason_type: "固态电池+储能", first_limit_up_time: "1797564903", open_num: 2, high_days: "3连板", change_rate: 20.0 }],
    limit_up_count: { today: { num: 62, history_num: 80, rate: 0.775, open_num: 18 }, yesterday: { num: 50, history_num: 70, rate: 0.71, open_num: 20 } },
    limit_down_count: { today: { num: 5, history_num: 8, rate: 0.62, open_num: 3 }, yesterday: { num: 4, history_num: 6, rate: 0.66, open_num: 2 } },
    date: "20261218",
  },
});

describe("board rankings", () => {
  it("reads the figures and the fund flow, '-' as no figure and markup as plain text", () => {
    const [semi, bank] = readSectorBoard(BOARD);
    expect(semi).toMatchObject({ code: "BK1036", name: "半导体", changePct: 2.31, mainInflow: 1.25e9, rising: 40, leader: "中芯国际", leaderCode: "688981" });
    expect(bank).toMatchObject({ name: "<b>银行</b>", changePct: null, mainInflow: null, leader: "-" });
  });

  it("reads data null with rc 0 as an empty board", () => {
    expect(readSectorBoard('{"rc":0,"rt":6,"svr":1,"lt":1,"full":1,"data":null}')).toEqual([]);
  });

  it.each([
    ["", "板块行情数据格式无效"],
    ["<html><body>502 Bad Gateway</body></html>", "板块行情返回了网页而不是数据"],
    ['{"rc":102,"data":null}', "板块行情服务拒绝了请求（rc=102）"],
    ['{"rc":0,"data":{"diff":"x"}}', "板块行情数据格式无效"],
    ["jQuery123({})", "板块行情数据格式无效"],
  ])("refuses %j", (text, message) => {
    expect(() => readSectorBoard(text)).toThrow(message);
  });

  it("reads a board's members, dropping rows without a stock code, and keeps its address clean", () => {
    const text = clist([{ f12: "688981", f14: "中芯国际", f3: 10 }, { f12: "BK0001", f14: "x" }, { f12: "300750", f14: "宁德时代", f3: "-" }]);
    expect(readBoardMembers(text)).toEqual([{ code: "688981", name: "中芯国际" }, { code: "300750", name: "宁德时代" }]);
    expect(boardMembersUrl("BK1036&x=1")).toContain("fs=b:BK1036x1+f:!50&");
  });

  it("reads the indices' breadth fields", () => {
    const text = JSON.stringify({ rc: 0, data: { total: 1, diff: [{ f12: "000001", f14: "上证指数", f2: 3371.5, f3: -0.35, f4: -11.8, f6: 4.1e11, f104: 812, f105: 1423, f106: 80 }] } });
    expect(readIndices(text)[0]).toMatchObject({ code: "000001", rising: 812, falling: 1423, flat: 80 });
  });
});

describe("the limit-up pool", () => {
  it("reads each stock: price from thousandths, board count, sealing times, times broken", () => {
    const rows = readLimitUpPool(ZT_POOL);
    expect(rows).toHaveLength(2);
    expect(rows[1]).toMatchObject({ code: "300750", price: 220.5, boardCount: 3, firstBoardTime: 101503, lastBoardTime: 134501, brokenCount: 2, sealFund: 8e8, industry: "电池" });
  });

  it.each([
    ['{"rc":0,"rt":4,"data":null}', 0],
    ['{"rc":0,"data":{"tc":0,"pool":[]}}', 0],
    ['{"rc":0,"data":{"tc":0}}', 0],
  ])("reads a day without a pool %j", (text, count) => {
    expect(readLimitUpPool(text)).toHaveLength(count);
  });

  it.each([
    ["", "涨停池数据格式无效"],
    ["[]", "涨停池数据格式无效"],
    ['{"rc":0,"data":{"pool":{"0":1}}}', "涨停池数据格式无效"],
    ['{"rc":1,"data":null}', "涨停池服务拒绝了请求（rc=1）"],
    ["<!DOCTYPE html>", "涨停池返回了网页而不是数据"],
  ])("refuses %j", (text, message) => {
    expect(() => readLimitUpPool(text)).toThrow(message);
  });
});

describe("the limit-up reasons", () => {
  it("reads the reasons and the day's counts, and tags the pool's rows with them", () => {
    const found = readLimitUpReasons(THS_POOL);
    expect(found).toMatchObject({ sealed: 62, touched: 80, broken: 18, sealRate: 0.775, limitDown: 5 });
    const tagged = withReasons(readLimitUpPool(ZT_POOL), found);
    expect(tagged[1]).toMatchObject({ reason: "固态电池+储能", tags: ["固态电池", "储能"] });
    expect(tagged[0]).toMatchObject({ reason: "", tags: [] });
  });

  it("reads an empty day (no rows, no counts)", () => {
    const found = readLimitUpReasons('{"status_code":0,"status_msg":"success","data":{"page":{"total":0},"info":[]}}');
    expect(found.reasons.size).toBe(0);
    expect(found.broken).toBeNull();
  });

  it.each([
    ['{"status_code":-1,"status_msg":"参数错误","data":null}', "涨停原因服务拒绝了请求：参数错误"],
    ['{"status_code":0,"data":{"info":5}}', "涨停原因数据格式无效"],
    ['{"status_code":0,"data":7}', "涨停原因数据格式无效"],
    ["\u6da8\u505c", "涨停原因数据格式无效"],
  ])("refuses %j", (text, message) => {
    expect(() => readLimitUpReasons(text)).toThrow(message);
  });
});
