// The rule editor's model against the documents it reads and writes.
import { describe, expect, it } from "vitest";
import { newGroup, readGroup, removeNode, RuleReadError, writeNode, type Group } from "./ruleModel";

describe("rule model", () => {
  it.each([
    ["an all group", { all: [{ cross_up: ["ma5", "ma20"] }, { gt: ["volume_ratio_20", 1.2] }] }],
    ["an any group with a nested all group", { any: [{ lt: ["close", "ma20"] }, { all: [{ gte: ["drawdown_since_entry", 0.06] }, { gt: ["close", 0] }] }] }],
    ["operators and names the host will judge", { all: [{ GT: ["Close", 10] }, { gt: [10, "close"] }] }],
  ])("writes %s back as it was read", (_name, document) => {
    expect(writeNode(readGroup(document, "入场"))).toEqual(document);
  });

  it("reads a bare list as an all group and keeps all when any stands beside it", () => {
    expect(writeNode(readGroup([{ gt: ["close", 10] }], "入场"))).toEqual({ all: [{ gt: ["close", 10] }] });
    expect(readGroup({ all: [{ gt: ["close", 1] }], any: [] }, "入场").join).toBe("all");
  });

  it.each([
    [null, "入场条件组无法识别"],
    [{ all: "x" }, "入场不是条件列表"],
    [{ all: [{ gt: ["close", 1], lt: ["close", 2] }] }, "条件必须是只含一个运算符的对象"],
    [{ all: [{ gt: ["close"] }] }, "gt 需要两个操作数"],
  ])("says what it cannot show: %o", (document, message) => {
    expect(() => readGroup(document, "入场")).toThrow(new RuleReadError(message));
  });

  it("removes a comparison inside a nested group", () => {
    const group = readGroup({ all: [{ gt: ["close", 1] }, { any: [{ lt: ["close", 2] }, { lt: ["close", 3] }] }] }, "出场");
    const nested = group.items[1] as Group;
    expect(removeNode(group, nested.items[0]!.id)).toBe(true);
    expect(writeNode(group)).toEqual({ all: [{ gt: ["close", 1] }, { any: [{ lt: ["close", 3] }] }] });
    expect(removeNode(group, -1)).toBe(false);
  });

  it("starts a new group with one comparison", () => {
    expect(writeNode(newGroup("any"))).toEqual({ any: [{ gt: ["close", "ma20"] }] });
  });
});
