// The line a script message names.
import { describe, expect, it } from "vitest";
import { clampLine, messageLine } from "./scriptMessages";

describe("messageLine", () => {
  it.each([
    ["Python策略语法错误：第 2 行 invalid syntax", 2],
    ["专业Python策略语法错误：第 14 行 expected ':'", 14],
    ["Python plugin syntax error at line 7: invalid syntax", 7],
    ['Traceback: File "<quorvane-python-strategy>", line 3, in entry', 3],
    ["Python策略语法错误：第 0 行 unknown", null],
    ["ZeroDivisionError: division by zero", null],
    ["专业Python策略运行错误：第 4 行 ZeroDivisionError: division by zero", 4],
    ["专业Python策略运行错误：第 5 行 ValueError: bad value at line 9", 5],
    ["Python策略不允许使用 For", null],
  ])("%s", (message, line) => {
    expect(messageLine(message)).toBe(line);
  });

  it("keeps a named line within the script", () => {
    expect([clampLine(9, 3), clampLine(2, 3), clampLine(4, 0)]).toEqual([3, 2, 1]);
  });
});
