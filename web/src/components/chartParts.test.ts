// Shared chart parts: the range a zoom event leaves in view, the view kept across redraws, and
// tooltips that show outside text as text.
import { describe, expect, it } from "vitest";
import { viewRange, zoomedRange } from "./chartParts";
import { escapeHtml, pointedIndex, tooltipHtml } from "./tooltip";
import { testColors } from "./chartTesting";

describe("zoomedRange", () => {
  it.each([
    [{ start: 0, end: 100 }, 101, 0, 100],
    [{ batch: [{ start: 50, end: 100 }] }, 101, 50, 100],
    [{ start: 33.3, end: 66.6 }, 11, 3, 7],
    [{}, 11, 0, 10],
    [{ start: 0, end: 100 }, 0, 0, 0],
  ])("%j of %i points is %i to %i", (event, count, start, end) => {
    expect(zoomedRange(event, count)).toEqual({ start, end });
  });
});

describe("viewRange", () => {
  const dates = ["d0", "d1", "d2", "d3", "d4", "d5"];
  it.each([
    ["no view: the last points", null, 3, 3, 5],
    ["no view and no count: all", null, 0, 0, 5],
    ["a kept view moves with older points put in front", { startDate: "d2", endDate: "d4" }, 3, 2, 4],
    ["a view whose dates are gone falls back", { startDate: "x", endDate: "d4" }, 2, 4, 5],
    ["more wanted than there are", null, 50, 0, 5],
  ])("%s", (_, view, count, start, end) => {
    expect(viewRange(dates, view, count)).toEqual({ start, end });
  });
});

describe("tooltips", () => {
  it("escape every piece of text", () => {
    expect(escapeHtml(`<img src=x onerror="a">&'`)).toBe("&lt;img src=x onerror=&quot;a&quot;&gt;&amp;&#39;");
    const html = tooltipHtml("<b>", [{ label: "<i>", value: "1 & 2", tone: "down" }], testColors);
    expect(html).not.toContain("<b>");
    expect(html).not.toContain("<i>");
    expect(html).toContain("1 &amp; 2");
    expect(html).toContain(testColors.down);
  });

  it("find the pointed index in axis and item parameters", () => {
    expect(pointedIndex([{ dataIndex: 4 }])).toBe(4);
    expect(pointedIndex({ dataIndex: 2 })).toBe(2);
    expect(pointedIndex([])).toBe(-1);
  });
});
