import { describe, expect, it } from "vitest";
import { fetchRequestJson, retryRequestJson, type FetchForm } from "./fetchRequest";

const form: FetchForm = { universe: "codes", codesText: "600000，sz000001\n300750", poolCodes: ["601318"], mode: "missing", adjustment: "qfq" };

describe("fetch request", () => {
  it.each([
    [form, '{"mode":"missing","adjustment":"qfq","codes":["600000","sz000001","300750"]}'],
    [{ ...form, universe: "pool" }, '{"mode":"missing","adjustment":"qfq","codes":["601318"]}'],
    [{ ...form, universe: "all", mode: "full", adjustment: "hfq" }, '{"mode":"full","adjustment":"hfq","allStored":true}'],
  ] as const)("%o", (f, json) => {
    expect(fetchRequestJson(f as FetchForm)).toBe(json);
  });

  it("retries only the failed codes with the same mode and adjustment", () => {
    expect(retryRequestJson({ ...form, universe: "all" }, ["000003"])).toBe('{"codes":["000003"],"mode":"missing","adjustment":"qfq"}');
  });
});
