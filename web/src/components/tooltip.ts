// Chart tooltips as text: every value is escaped before it reaches the tooltip's markup.
import type { Direction } from "@/shell/format";
import type { ChartColors } from "./chartParts";

export interface TooltipLine {
  label: string;
  value: string;
  tone?: Direction;
}

const ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ESCAPES[c] ?? c);
}

function toneColor(tone: Direction | undefined, colors: ChartColors): string {
  return tone === "up" ? colors.up : tone === "down" ? colors.down : colors.text;
}

/** A title and label/value lines; the values coloured by their tone. */
export function tooltipHtml(title: string, lines: readonly TooltipLine[], colors: ChartColors): string {
  const rows = lines.map(
    (line) =>
      `<div style="display:flex;gap:16px;justify-content:space-between"><span>${escapeHtml(line.label)}</span>` +
      `<span style="color:${escapeHtml(toneColor(line.tone, colors))};font-variant-numeric:tabular-nums">${escapeHtml(line.value)}</span></div>`,
  );
  return `<div style="font-weight:600;margin-bottom:4px">${escapeHtml(title)}</div>${rows.join("")}`;
}

/** The data index an axis tooltip points at. */
export function pointedIndex(params: unknown): number {
  const first = Array.isArray(params) ? params[0] : params;
  const index = (first as { dataIndex?: number } | undefined)?.dataIndex;
  return typeof index === "number" ? index : -1;
}
