// The company-basics service's financial statements: balance sheet ("debt"), income ("benefit")
// and cash flow ("cash"). The answer holds its table as JSON text under flashData:
//   title:  ["科目\/时间", ["报告期", ""], ["营业总收入", "元"], ...]
//   report: one row per title, the first row the periods ("2024-09-30" ...), newest first
//   year:   the same rows for the annual reports
// Figures are texts with a unit suffix ("1,234.56万", "2.73千亿", "-8.1亿", "12.5%"); "", "--"
// and false stand for no figure.
import { isObject, parseProviderJson, textField } from "@/rotation/providerText";

export type StatementKind = "debt" | "benefit" | "cash";

export const STATEMENT_NAMES: Record<StatementKind, string> = { debt: "资产负债表", benefit: "利润表", cash: "现金流量表" };
export const STATEMENT_KINDS: readonly StatementKind[] = ["debt", "benefit", "cash"];

export function statementUrl(code: string, kind: StatementKind): string {
  return `https://basic.10jqka.com.cn/api/stock/finance/${code}_${kind}.json`;
}

export interface StatementItem {
  name: string;
  unit: string;
  values: (number | null)[]; // one per period
}

export interface StatementTable {
  periods: string[]; // newest first
  items: StatementItem[];
}

export interface Statement {
  kind: StatementKind;
  byReport: StatementTable;
  byYear: StatementTable;
}

const SCALE: ReadonlyArray<readonly [string, number]> = [
  ["千亿", 1e11], ["亿", 1e8], ["千万", 1e7], ["百万", 1e6], ["万", 1e4], ["千", 1e3], ["%", 1],
];

/** A figure of the service's text form, in plain units; null where there is none. */
export function statementFigure(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value !== "string") return null;
  let text = value.trim().replace(/,/g, "");
  let scale = 1;
  for (const [suffix, factor] of SCALE) {
    if (text.endsWith(suffix)) {
      text = text.slice(0, -suffix.length);
      scale = factor;
      break;
    }
  }
  return /^-?\d+(\.\d+)?$/.test(text) ? Number(text) * scale : null;
}

function readTable(title: unknown[], rows: unknown): StatementTable {
  if (!Array.isArray(rows) || rows.length === 0) return { periods: [], items: [] };
  const periods = Array.isArray(rows[0]) ? rows[0].map((p) => textField(p, 16)) : [];
  const items: StatementItem[] = [];
  for (let i = 1; i < title.length && i < rows.length; i++) {
    const head = title[i];
    const name = textField(Array.isArray(head) ? head[0] : head, 60);
    const row = rows[i];
    if (!name || !Array.isArray(row)) continue;
    const values = periods.map((_, k) => statementFigure(row[k]));
    // A line without any figure (the periods repeated as a heading) is not shown.
    if (values.every((v) => v === null)) continue;
    items.push({ name, unit: Array.isArray(head) ? textField(head[1], 8) : "", values });
  }
  return { periods, items };
}

/** The statement of an answer; a stock without statements has empty tables. */
export function readStatement(text: string, kind: StatementKind): Statement {
  const what = STATEMENT_NAMES[kind];
  const outer = parseProviderJson(text, what);
  if (!isObject(outer)) throw new Error(`${what}数据格式无效`);
  const flash = outer.flashData;
  const empty: Statement = { kind, byReport: { periods: [], items: [] }, byYear: { periods: [], items: [] } };
  if (flash === undefined || flash === null || flash === "" || flash === false) return empty;
  const inner = typeof flash === "string" ? parseProviderJson(flash, what) : flash;
  if (!isObject(inner) || !Array.isArray(inner.title)) throw new Error(`${what}数据格式无效`);
  return { kind, byReport: readTable(inner.title, inner.report), byYear: readTable(inner.title, inner.year) };
}
