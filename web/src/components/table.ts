// Columns of the shared data table and the pure logic behind it: cell text, sorting, filtering,
// CSV text of the rows shown and the window of rows a scroll position puts on screen.
import {
  direction,
  formatAmount,
  formatCount,
  formatMoney,
  formatNumber,
  formatPercent,
  formatPrice,
  formatTimestamp,
  type Direction,
} from "@/shell/format";

export type ColumnKind = "text" | "number" | "money" | "price" | "percent" | "amount" | "date";
export type ColumnAlign = "left" | "center" | "right";

/** One column: which field it shows, how it reads and whether it sorts. */
export interface Column<R extends object = Record<string, unknown>> {
  key: string;
  title: string;
  kind?: ColumnKind; // "text" where absent
  width?: number; // pixels; the column takes a share of what is left where absent
  sortable?: boolean; // true where absent
  hidden?: boolean; // hidden until the user shows it in the column chooser
  align?: ColumnAlign; // right for numbers, left otherwise, where absent
  format?(value: unknown, row: R): string;
  tone?(value: unknown, row: R): Direction;
}

export type SortDirection = "asc" | "desc";
export interface SortState {
  key: string;
  direction: SortDirection;
}

const NUMERIC_KINDS: ReadonlySet<ColumnKind> = new Set(["number", "money", "price", "percent", "amount"]);

function formatPlainNumber(value: unknown): string {
  return Number.isInteger(value) ? formatCount(value) : formatNumber(value, 2);
}

const KIND_FORMATS: Record<ColumnKind, (value: unknown) => string> = {
  text: (value) => (value === null || value === undefined ? "" : String(value)),
  number: formatPlainNumber,
  money: formatMoney,
  price: formatPrice,
  percent: formatPercent,
  amount: formatAmount,
  date: formatTimestamp,
};

export function fieldOf<R extends object>(row: R, key: string): unknown {
  return (row as Record<string, unknown>)[key];
}

export function isNumeric(column: Column<never>): boolean {
  return NUMERIC_KINDS.has(column.kind ?? "text");
}

export function alignOf(column: Column<never>): ColumnAlign {
  return column.align ?? (isNumeric(column) ? "right" : "left");
}

/** The text a cell shows. */
export function cellText<R extends object>(column: Column<R>, row: R): string {
  const value = fieldOf(row, column.key);
  return column.format ? column.format(value, row) : KIND_FORMATS[column.kind ?? "text"](value);
}

/**
 * cellText remembered per row and column, for a table that redraws the same rows as it scrolls;
 * rows are read as unchanging (a changed row comes in a new array, with a new cache).
 */
export function cellTextCache<R extends object>(): (column: Column<R>, row: R) => string {
  const cache = new WeakMap<R, Map<Column<R>, string>>();
  return (column, row) => {
    let texts = cache.get(row);
    if (!texts) cache.set(row, (texts = new Map()));
    let text = texts.get(column);
    if (text === undefined) texts.set(column, (text = cellText(column, row)));
    return text;
  };
}

/** The colour class of a cell, or "" where the column has none. */
export function cellTone<R extends object>(column: Column<R>, row: R): Direction | "" {
  return column.tone ? column.tone(fieldOf(row, column.key), row) : "";
}

/** A tone for per-cent or change columns: the sign of the value itself. */
export const signTone = (value: unknown): Direction => direction(value);

/** The sort after a click on a column's header: none, ascending, descending, none again. */
export function nextSort(current: SortState | null, key: string): SortState | null {
  if (!current || current.key !== key) return { key, direction: "asc" };
  return current.direction === "asc" ? { key, direction: "desc" } : null;
}

const collator = new Intl.Collator("zh-CN", { numeric: true });

function finiteOrNull(value: unknown): number | null {
  const n = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  return typeof n === "number" && Number.isFinite(n) ? n : null;
}

function textOrNull(value: unknown): string | null {
  return value === null || value === undefined || value === "" ? null : String(value);
}

/** Rows ordered by one column; numbers by value, text in Chinese collation; missing values last. */
export function sortRows<R extends object>(rows: readonly R[], column: Column<R> | undefined, dir: SortDirection): R[] {
  if (!column) return rows.slice();
  const numeric = isNumeric(column);
  const keyed = rows.map((row) => {
    const value = fieldOf(row, column.key);
    return { row, key: numeric ? finiteOrNull(value) : textOrNull(value) };
  });
  const sign = dir === "asc" ? 1 : -1;
  keyed.sort((a, b) => {
    if (a.key === null || b.key === null) return a.key === b.key ? 0 : a.key === null ? 1 : -1;
    const order = numeric ? (a.key as number) - (b.key as number) : collator.compare(a.key as string, b.key as string);
    return sign * order;
  });
  return keyed.map((k) => k.row);
}

/**
 * Rows in which any of the columns contains the query (case folded): the raw value, and the
 * formatted text where a column formats its own (so a side shown as 买入 is found by 买入).
 */
export function filterRows<R extends object>(rows: readonly R[], columns: readonly Column<R>[], query: string): R[] {
  const needle = query.trim().toLowerCase();
  if (needle === "") return rows.slice();
  const contains = (text: string) => text.toLowerCase().includes(needle);
  return rows.filter((row) =>
    columns.some((column) => {
      const value = fieldOf(row, column.key);
      if (value !== null && value !== undefined && contains(String(value))) return true;
      return column.format !== undefined && contains(column.format(value, row));
    }),
  );
}

const BOM = "\uFEFF";
const NEEDS_QUOTES = /[",\r\n]/;
// A text cell a spreadsheet would run as a formula; plain signed numbers are left alone.
const FORMULA_START = /^[=+\-@\t\r]/;
const SIGNED_NUMBER = /^[+-]?[\d.,]+%?$/;

function quoteField(text: string): string {
  return NEEDS_QUOTES.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

function csvCell<R extends object>(column: Column<R>, row: R): string {
  if (isNumeric(column) && !column.format) {
    const n = finiteOrNull(fieldOf(row, column.key));
    return n === null ? "" : String(n);
  }
  const text = cellText(column, row);
  return FORMULA_START.test(text) && !SIGNED_NUMBER.test(text) ? `'${text}` : text;
}

/**
 * CSV of the given rows and columns (RFC 4180: CRLF line ends, fields with quotes, commas or line
 * breaks quoted), led by a byte-order mark so spreadsheet programs read it as UTF-8. Numbers are
 * written as plain numbers so the spreadsheet can compute with them; other cells as shown.
 */
export function toCsv<R extends object>(rows: readonly R[], columns: readonly Column<R>[]): string {
  const lines = [columns.map((c) => quoteField(c.title)).join(",")];
  for (const row of rows) lines.push(columns.map((c) => quoteField(csvCell(c, row))).join(","));
  return BOM + lines.join("\r\n") + "\r\n";
}

export interface RowWindow {
  start: number; // first row in the DOM
  end: number; // one past the last row in the DOM
  offset: number; // pixels from the top of the body to the first row in the DOM
  total: number; // pixels of all rows together
}

/**
 * The rows a scroll position puts in the DOM: those on screen and at least `overscan` more on
 * either side, with both ends on multiples of `overscan`, so that scrolling changes the window
 * only once every `overscan` rows.
 */
export function rowWindow(scrollTop: number, viewportPx: number, rowPx: number, rowCount: number, overscan = 8): RowWindow {
  const top = Math.max(0, scrollTop);
  const first = Math.floor(top / rowPx);
  const last = Math.ceil((top + Math.max(0, viewportPx)) / rowPx);
  const start = Math.min(rowCount, Math.max(0, Math.floor((first - overscan) / overscan) * overscan));
  const end = Math.min(rowCount, Math.ceil((last + overscan) / overscan) * overscan);
  return { start, end, offset: start * rowPx, total: rowCount * rowPx };
}
