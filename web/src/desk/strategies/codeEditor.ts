// The script editor's CodeMirror set-up: Python highlighting, line numbers, undo, bracket
// matching, a lint gutter, colours from the theme's variables, and a check message placed at
// the line it names.
import { EditorState, type Extension } from "@codemirror/state";
import { EditorView, drawSelection, highlightActiveLine, keymap, lineNumbers } from "@codemirror/view";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { HighlightStyle, bracketMatching, indentOnInput, syntaxHighlighting } from "@codemirror/language";
import { tags } from "@lezer/highlight";
import { lintGutter, setDiagnostics, type Diagnostic } from "@codemirror/lint";
import { python } from "@codemirror/lang-python";
import { clampLine } from "./scriptMessages";

const theme = EditorView.theme({
  "&": { backgroundColor: "var(--panel-2)", color: "var(--text)", border: "1px solid var(--border)", borderRadius: "4px" },
  ".cm-content": { fontFamily: "var(--mono)", caretColor: "var(--text)" },
  ".cm-gutters": { backgroundColor: "var(--panel)", color: "var(--muted)", borderRight: "1px solid var(--border)" },
  ".cm-activeLine": { backgroundColor: "transparent" },
  ".cm-activeLineGutter": { backgroundColor: "var(--panel-2)" },
  "&.cm-focused": { outline: "1px solid var(--accent)" },
  ".cm-lintRange-error": { textDecoration: "underline wavy var(--red)" },
  ".cm-scroller": { overflow: "auto" },
});

// Colours from the theme's variables, so the script reads in the dark and the light theme alike.
const highlight = HighlightStyle.define([
  { tag: [tags.keyword, tags.controlKeyword, tags.definitionKeyword, tags.operatorKeyword], color: "var(--accent)", fontWeight: "bold" },
  { tag: [tags.string, tags.docString], color: "var(--warn-text)" },
  { tag: [tags.number, tags.bool, tags.null], color: "var(--ok)" },
  { tag: tags.comment, color: "var(--muted)", fontStyle: "italic" },
  { tag: [tags.function(tags.definition(tags.variableName)), tags.function(tags.variableName)], color: "var(--text)", fontWeight: "bold" },
  { tag: tags.propertyName, color: "var(--text)" },
  { tag: tags.invalid, color: "var(--red)" },
]);

export function editorExtensions(onChange: (text: string) => void): Extension[] {
  return [
    lineNumbers(),
    history(),
    drawSelection(),
    indentOnInput(),
    bracketMatching(),
    highlightActiveLine(),
    syntaxHighlighting(highlight),
    python(),
    lintGutter(),
    keymap.of([indentWithTab, ...defaultKeymap, ...historyKeymap]),
    EditorState.tabSize.of(4),
    theme,
    EditorView.updateListener.of((update) => {
      if (update.docChanged) onChange(update.state.doc.toString());
    }),
  ];
}

/** Marks the whole of the named line with the message; no line clears the marks. */
export function showLineMessage(view: EditorView, message: string, line: number | null): void {
  const diagnostics: Diagnostic[] = [];
  if (line !== null) {
    const at = view.state.doc.line(clampLine(line, view.state.doc.lines));
    diagnostics.push({ from: at.from, to: Math.max(at.from, at.to), severity: "error", message });
  }
  view.dispatch(setDiagnostics(view.state, diagnostics));
}

/** Replaces the text when it differs from what the editor holds (a template, another strategy). */
export function replaceText(view: EditorView, text: string): void {
  if (view.state.doc.toString() === text) return;
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
}
