// The script editor marks the line a host message names: a check's or a run's, and moves the
// mark when the message changes; a message without a line marks nothing.
import { describe, expect, it } from "vitest";
import { mount } from "@vue/test-utils";
import { nextTick } from "vue";
import { forEachDiagnostic } from "@codemirror/lint";
import { EditorView } from "@codemirror/view";
import ScriptEditor from "./ScriptEditor.vue";

const CODE = "def ratio(n):\n    return 1 / n\ndef on_bar(context, data):\n    return [ratio(0)]\n";

function markedLines(host: HTMLElement): number[] {
  const view = EditorView.findFromDOM(host.querySelector(".cm-editor") as HTMLElement);
  const lines: number[] = [];
  if (view) forEachDiagnostic(view.state, (d) => lines.push(view.state.doc.lineAt(d.from).number));
  return lines;
}

describe("ScriptEditor", () => {
  it("marks the line of a run failure and follows the message", async () => {
    const wrapper = mount(ScriptEditor, {
      props: { modelValue: CODE, message: "专业Python策略运行错误：第 2 行 ZeroDivisionError: division by zero" },
      attachTo: document.body,
    });
    await nextTick();
    expect(markedLines(wrapper.element as HTMLElement)).toEqual([2]);
    expect(wrapper.get('[data-testid="script-message"]').text()).toContain("已在编辑器中标出");

    await wrapper.setProps({ message: "专业Python策略语法错误：第 4 行 invalid syntax" });
    expect(markedLines(wrapper.element as HTMLElement)).toEqual([4]);

    await wrapper.setProps({ message: "Python plugin strategy timed out after 15.0s" });
    expect(markedLines(wrapper.element as HTMLElement)).toEqual([]);
    expect(wrapper.get('[data-testid="script-message"]').text()).not.toContain("已在编辑器中标出");
    wrapper.unmount();
  });
});
