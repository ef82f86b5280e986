// The report file: escaped texts, charts with nothing that runs or fetches, the facts of the run.
import { describe, expect, it } from "vitest";
import { cleanSvg, reportHtml, type ReportInput } from "./reportHtml";

const input: ReportInput = {
  title: "回测报告 <b>",
  subtitle: "均线",
  facts: [["数据版本", "cn-daily-1"]],
  figures: [["总收益", "+1.00%"]],
  charts: [{ title: "净值", svg: '<svg onload="x()"><a href="https://x.example/"><text>1</text></a><script>x()</script><use href="#g"/></svg>' }],
  tables: [{ title: "成交", headers: ["原因"], rows: [["<img src=x onerror=alert(1)>"]] }],
  strategyDocument: { entry: { all: [{ gt: ["close", "</pre><script>"] }] } },
  options: { code: "600000" },
  notes: [],
};

describe("reportHtml", () => {
  const html = reportHtml(input);

  it("escapes every text from the run", () => {
    expect(html).toContain("回测报告 &lt;b&gt;");
    expect(html).toContain("&lt;img src=x onerror=alert(1)&gt;");
    expect(html).toContain("&lt;/pre&gt;&lt;script&gt;");
    expect(html).not.toMatch(/<script/i);
  });

  it("keeps the chart and nothing in it that runs or fetches", () => {
    expect(cleanSvg(input.charts[0]!.svg)).toBe('<svg><a><text>1</text></a><use href="#g"/></svg>');
    expect(html).not.toMatch(/https?:\/\//);
  });

  it("carries what reproduces the run", () => {
    expect(html).toContain("cn-daily-1");
    expect(html).toContain("&quot;code&quot;: &quot;600000&quot;");
  });
});
