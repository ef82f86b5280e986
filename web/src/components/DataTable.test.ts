// The data table mounted: a long list keeps only a window of rows in the DOM, and sorting,
// filtering, the column chooser and export act on what is shown.
import { describe, expect, it } from "vitest";
import { mount } from "@vue/test-utils";
import DataTable from "./DataTable.vue";
import type { Column } from "./table";

interface Row {
  code: string;
  name: string;
  close: number;
}

const ROW_COUNT = 10_000;
const rows: Row[] = Array.from({ length: ROW_COUNT }, (_, i) => ({
  code: String(600000 + i),
  name: i % 2 === 0 ? `银行${i}` : `证券${i}`,
  close: (i * 37) % 1000,
}));
const columns: Column<Row>[] = [
  { key: "code", title: "代码" },
  { key: "name", title: "名称" },
  { key: "close", title: "收盘", kind: "price" },
];

function mountTable() {
  return mount(DataTable, { props: { rows, columns, rowKey: "code", exportName: "行情" } });
}

const firstCells = (wrapper: ReturnType<typeof mountTable>) =>
  wrapper.get('[data-testid="table-row"]').findAll(".dt-cell").map((c) => c.text());

describe("DataTable", () => {
  it("puts only a window of a long list in the DOM", () => {
    const wrapper = mountTable();
    const count = wrapper.findAll('[data-testid="table-row"]').length;
    expect(count).toBeGreaterThan(0);
    expect(count).toBeLessThan(100);
    expect(wrapper.get('[data-testid="table-count"]').text()).toBe("共 10,000 行");
  });

  it("sorts by a clicked header and filters by the box", async () => {
    const wrapper = mountTable();
    await wrapper.get('[data-testid="table-head-close"]').trigger("click");
    expect(firstCells(wrapper)[2]).toBe("0.0000");
    await wrapper.get('[data-testid="table-head-close"]').trigger("click");
    expect(firstCells(wrapper)[2]).toBe("999.0000");
    await wrapper.get('[data-testid="table-filter"]').setValue("证券9999");
    expect(wrapper.findAll('[data-testid="table-row"]')).toHaveLength(1);
    expect(firstCells(wrapper)).toEqual(["609999", "证券9999", "963.0000"]);
    await wrapper.get('[data-testid="table-filter"]').setValue("无此行");
    expect(wrapper.get('[data-testid="table-empty"]').text()).toBe("暂无数据");
  });

  it("selects a clicked row and exports the shown rows and columns", async () => {
    const wrapper = mountTable();
    await wrapper.get('[data-testid="table-filter"]').setValue("60001");
    await wrapper.get('[data-testid="table-columns"]').trigger("click");
    await wrapper.get('[data-testid="table-column-name"]').trigger("change");
    expect(firstCells(wrapper)).toHaveLength(2);
    await wrapper.get('[data-testid="table-row"]').trigger("click");
    expect(wrapper.emitted("select")?.[0]).toEqual([rows[10]]);
    expect(wrapper.get('[data-testid="table-row"]').classes()).toContain("selected");
    await wrapper.get('[data-testid="table-export"]').trigger("click");
    const [fileName, text] = wrapper.emitted("export")?.[0] as [string, string];
    expect(fileName).toBe("行情.csv");
    const lines = text.split("\r\n");
    expect(lines[0]).toBe("\uFEFF代码,收盘");
    expect(lines[1]).toBe("600010,370");
    expect(lines.length - 2).toBe(rows.filter((r) => r.code.includes("60001")).length);
  });
});
