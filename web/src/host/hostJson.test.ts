import { describe, expect, it } from "vitest";
import { parseHostJson } from "./hostJson";

describe("parseHostJson", () => {
  it.each([
    ['{"a":1.5,"b":[1,2]}', { a: 1.5, b: [1, 2] }],
    ['{"sharpe":NaN,"pf":Infinity,"low":-Infinity}', { sharpe: NaN, pf: Infinity, low: -Infinity }],
    ['[NaN,-1,-Infinity]', [NaN, -1, -Infinity]],
    ['{"name":"NaN Infinity -Infinity","x":NaN}', { name: "NaN Infinity -Infinity", x: NaN }],
    ['{"q":"say \\"NaN\\"","v":Infinity}', { q: 'say "NaN"', v: Infinity }],
  ])("reads %s", (text, expected) => {
    expect(parseHostJson(text)).toEqual(expected);
  });

  it("refuses what is not JSON", () => {
    expect(() => parseHostJson("{nope}")).toThrow();
    expect(() => parseHostJson('{"a":Nan}')).toThrow();
  });

  it("reads deep and wide documents without recursion of its own", () => {
    const deep = "[".repeat(2000) + "NaN" + "]".repeat(2000);
    let value = parseHostJson(deep);
    for (let i = 0; i < 2000; i++) value = (value as unknown[])[0];
    expect(value).toBeNaN();
    const wide = "[" + Array.from({ length: 100000 }, (_, i) => (i % 2 ? "NaN" : "1")).join(",") + "]";
    expect((parseHostJson(wide) as number[]).length).toBe(100000);
  });
});
