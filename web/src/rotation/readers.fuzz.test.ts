// The start page's and the ETF board's readers of provider text fed every cut and many one-byte
// edits of real-shaped answers: each must answer or throw an Error, never anything else.
import { describe, expect, it } from "vitest";
import { readSectorBoard } from "./boardRanking";
import { readLimitUpPool } from "./limitUpPool";
import { readLimitUpReasons } from "./limitUpReasons";
import { readIndices } from "./marketSummary";
import { readStoredDay } from "./marketSnapshot";
import { readEtfBoard } from "@/etf/etfBoard";

const ANSWERS = [
  '{"rc":0,"data":{"total":1,"diff":[{"f12":"BK1036","f14":"半导体","f3":2.31,"f62":-1.2e9,"f104":40}]}}',
  '{"rc":0,"data":{"tc":1,"pool":[{"c":"300750","n":"宁德时代","p":220500,"lbc":3,"fbt":101503,"zbc":2,"hybk":"电池"}]}}',
  '{"status_code":0,"data":{"info":[{"code":"300750","reason_type":"固态电池+储能"}],"limit_up_count":{"today":{"num":62,"open_num":18}}}}',
];
const EDITS = ['"', "{", "}", "[", "]", ":", ",", "0", "n", "-", "null", "[]", "{}"];
const READERS: Array<(text: string) => unknown> = [
  readSectorBoard, readLimitUpPool, readLimitUpReasons, readIndices, readEtfBoard,
  (text) => readStoredDay(JSON.parse(text) as unknown, "20261218"),
];

function* variants(text: string): Generator<string> {
  for (let at = 0; at <= text.length; at++) {
    yield text.slice(0, at);
    for (const edit of EDITS) yield text.slice(0, at) + edit + text.slice(at + 1);
  }
}

describe("readers of provider text under cut and edited answers", () => {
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
    expect(tried).toBeGreaterThan(10_000);
  });
});
