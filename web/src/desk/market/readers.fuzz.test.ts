// The stock and capital views' readers fed every cut and many one-byte edits of real-shaped
// answers: each must answer or throw an Error, never anything else (and never hang).
import { describe, expect, it } from "vitest";
import { readStockSuggest } from "./stockSuggest";
import { readQuote } from "./quote";
import { readSinaQuote } from "./sinaQuote";
import { readProviderKline } from "./providerKline";
import { readDailyFlows, readMinuteFlows } from "./fundFlow";
import { readBoardFlows } from "./boardFlows";
import { readStatement } from "./financeStatements";
import { readEarningsRadar } from "./earningsRadar";
import { readStockEvents } from "./eventCalendar";
import { readFuturesRanking } from "./futuresRanking";

const ANSWERS = [
  '{"QuotationCodeTable":{"Data":[{"Code":"600519","Name":"贵州茅台","PinYin":"GZMT","Classify":"AStock","SecurityTypeName":"沪A"}]}}',
  '{"rc":0,"data":{"f43":1658.0,"f57":"600519","f58":"贵州茅台","f170":0.18,"f86":1734591600}}',
  'var hq_str_sh600519="贵州茅台,1650,1655,1658,1665,1645,1,1,2345600,3890,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,2024-12-19,15:00:03,00";',
  '{"rc":0,"data":{"klines":["2024-12-19,1650.00,1658.00,1665.00,1645.00,23456,3890.00,1.21,0.18,3.00,0.19","2024-12-19 09:31,-1000.0,500.0,500.0,-400.0,-600.0"],"diff":[{"f12":"BK0477","f14":"酿酒","f62":5.6e8}]}}',
  '{"flashData":"{\\"title\\":[\\"科目\\",[\\"营业总收入\\",\\"元\\"]],\\"report\\":[[\\"2024-09-30\\"],[\\"1.2亿\\"]],\\"year\\":[[\\"2023\\"],[\\"2亿\\"]]}"}',
  '{"result":{"data":[{"SECURITY_CODE":"600519","NOTICE_DATE":"2024-10-26 00:00:00","FREE_DATE":"2025-01-10","BASIC_EPS":48.4}]},"success":true,"code":0}',
  "交易日,合约,排名\n20241219,IF2412,1,国泰君安,12345,-234,中信期货,\"23,456\",123,中信期货,34567,-45\n",
];
const EDITS = ['"', "{", "}", "[", "]", ":", ",", "0", "\n", "-", "null", "[]", "<"];
const READERS: Array<(text: string) => unknown> = [
  readStockSuggest, readQuote, readSinaQuote, readProviderKline, readDailyFlows, readMinuteFlows, readBoardFlows,
  (t) => readStatement(t, "benefit"), readEarningsRadar, (t) => readStockEvents(t, "unlock"), readFuturesRanking,
];

function* variants(text: string): Generator<string> {
  for (let at = 0; at <= text.length; at++) {
    yield text.slice(0, at);
    for (const edit of EDITS) yield text.slice(0, at) + edit + text.slice(at + 1);
  }
}

describe("readers of the stock and capital views under cut and edited answers", () => {
  it("answer or throw an Error", () => {
    let tried = 0;
    for (const answer of ANSWERS) {
      for (const text of variants(answer)) {
        for (const read of READERS) {
          tried++;
          try {
            read(text);
          } catch (e) {
            expect(e).toBeInstanceOf(Error);
          }
        }
      }
    }
    expect(tried).toBeGreaterThan(50_000);
  });
});
