// Random and mutated inputs for the pages' readers of outside text: host JSON with non-finite
// tokens and the providers' board answers. Each must answer or throw an Error, never hang or
// throw anything else, whatever it is fed.
import { describe, expect, it } from "vitest";
import { parseHostJson } from "@/host/hostJson";
import { readBoardRows } from "./providerBoard";

const SEEDS = [
  '{"ok":true,"sharpe":NaN,"pf":Infinity,"x":[-Infinity,"NaN",{"a":"\\"NaN"}]}',
  '{"data":{"diff":[{"f12":"BK0475","f14":"银行","f3":1.25,"f62":-12345.6}]}}',
  '{"data":{"diff":{"0":{"f12":1,"f14":null,"f3":"-"}}}}',
];
const ALPHABET = '{}[]",:\\-0123456789.eENaIfinty tru fls\u0000\u2028银';

// A small deterministic generator, so a failure can be replayed from its seed.
function random(seed: number): () => number {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 4294967296;
  };
}

function mutate(text: string, next: () => number): string {
  const chars = [...text];
  const edits = 1 + Math.floor(next() * 6);
  for (let i = 0; i < edits; i++) {
    const at = Math.floor(next() * (chars.length + 1));
    const c = ALPHABET[Math.floor(next() * ALPHABET.length)] ?? "";
    const kind = next();
    if (kind < 0.4) chars.splice(at, 1);
    else if (kind < 0.8) chars.splice(at, 0, c);
    else chars.splice(at, 1, c);
  }
  return chars.join("");
}

function survives(read: (text: string) => unknown, text: string): void {
  try {
    read(text);
  } catch (e) {
    expect(e).toBeInstanceOf(Error);
  }
}

describe("readers of outside text under random input", () => {
  it("never fail except by throwing an Error", () => {
    const next = random(20261219);
    const readers = [parseHostJson, (t: string) => readBoardRows(t, { code: 12, name: 14, pct: 3 } as Record<string, number>, ["code", "name"])];
    for (let round = 0; round < 4000; round++) {
      const seed = SEEDS[round % SEEDS.length] ?? "";
      const text = round % 10 === 0 ? [...Array(40)].map(() => ALPHABET[Math.floor(next() * ALPHABET.length)]).join("") : mutate(seed, next);
      for (const read of readers) survives(read, text);
    }
  });

  it("read deep nesting without overflowing the stack", () => {
    survives(parseHostJson, "[".repeat(100000) + "NaN" + "]".repeat(100000));
    survives((t) => readBoardRows(t, { code: 12 }, ["code"]), '{"data":{"diff":' + "[".repeat(100000) + "]".repeat(100000) + "}}");
  });
});
