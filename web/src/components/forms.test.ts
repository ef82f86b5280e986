// Form parts: stock search order, the picker by keyboard, and number fields with the host's message.
import { describe, expect, it } from "vitest";
import { mount } from "@vue/test-utils";
import { matchStocks } from "./stockSearch";
import StockPicker from "./StockPicker.vue";
import FieldNumber from "./FieldNumber.vue";

const stocks = [
  { code: "000001", name: "平安银行" },
  { code: "600000", name: "浦发银行" },
  { code: "600036", name: "招商银行" },
  { code: "300600", name: "瑞特股份" },
  { code: "601398", name: "工商银行" },
];

describe("matchStocks", () => {
  it.each([
    ["600000", ["600000"]],
    ["600", ["600000", "600036", "300600"]],
    ["银行", ["000001", "600000", "600036", "601398"]],
    ["招商", ["600036"]],
    ["ZZZ", []],
    ["", ["000001", "600000"]],
  ])("%j finds %j", (query, codes) => {
    const limit = query === "" ? 2 : 10;
    expect(matchStocks(stocks, query, limit).map((s) => s.code)).toEqual(codes);
  });

  it("puts name prefixes before codes that only contain the text", () => {
    const list = [{ code: "000123", name: "某" }, { code: "999999", name: "123科技" }];
    expect(matchStocks(list, "123", 10).map((s) => s.code)).toEqual(["999999", "000123"]);
  });
});

describe("StockPicker", () => {
  it("is driven by the keyboard and shows the chosen stock when closed", async () => {
    const wrapper = mount(StockPicker, { props: { options: stocks, modelValue: null } });
    const input = wrapper.get('[data-testid="stock-picker-input"]');
    await input.trigger("focus");
    await input.setValue("银行");
    expect(wrapper.findAll('[data-testid="stock-picker-option"]')).toHaveLength(4);
    await input.trigger("keydown", { key: "ArrowDown" });
    await input.trigger("keydown", { key: "ArrowDown" });
    await input.trigger("keydown", { key: "Enter" });
    expect(wrapper.emitted("update:modelValue")?.[0]).toEqual(["600036"]);
    await wrapper.setProps({ modelValue: "600036" });
    expect((input.element as HTMLInputElement).value).toBe("600036 招商银行");
    expect(wrapper.find('[data-testid="stock-picker-option"]').exists()).toBe(false);
  });

  it("wraps around the list and closes on Escape without choosing", async () => {
    const wrapper = mount(StockPicker, { props: { options: stocks, modelValue: null } });
    const input = wrapper.get('[data-testid="stock-picker-input"]');
    await input.trigger("focus");
    await input.trigger("keydown", { key: "ArrowUp" });
    expect(wrapper.findAll(".sp-option.active").map((o) => o.text())).toEqual(["601398工商银行"]);
    await input.trigger("keydown", { key: "Escape" });
    expect(wrapper.find('[role="listbox"]').exists()).toBe(false);
    expect(wrapper.emitted("update:modelValue")).toBeUndefined();
  });
});

describe("FieldNumber", () => {
  it("emits numbers and null for empty, and shows the host's message over its own check", async () => {
    const wrapper = mount(FieldNumber, { props: { label: "初始资金", modelValue: 100, min: 1, "data-testid": "capital" } });
    const input = wrapper.get('[data-testid="capital"]');
    await input.setValue("2.5");
    await input.setValue("");
    expect(wrapper.emitted("update:modelValue")).toEqual([[2.5], [null]]);
    await wrapper.setProps({ modelValue: 0 });
    expect(wrapper.get('[data-testid="field-error"]').text()).toBe("不能小于 1");
    await wrapper.setProps({ error: "初始资金必须大于 0" });
    expect(wrapper.get('[data-testid="field-error"]').text()).toBe("初始资金必须大于 0");
    expect(wrapper.get("label").attributes("for")).toBe(input.attributes("id"));
  });
});
