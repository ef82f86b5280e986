// One self-contained HTML report: a title, what reproduces the run (strategy document, dataset
// version, options), figures, charts drawn as SVG, and tables. Every text is escaped; the file
// loads nothing from anywhere.
import { escapeHtml } from "@/components/tooltip";

export interface ReportTable {
  title: string;
  headers: string[];
  rows: string[][];
  note?: string;
}

export interface ReportInput {
  title: string;
  subtitle: string;
  facts: Array<[string, string]>; // strategy, version, dataset, run id, created ...
  figures: Array<[string, string]>;
  charts: Array<{ title: string; svg: string }>; // svg: drawn by the page's chart library
  tables: ReportTable[];
  strategyDocument: unknown;
  options: unknown;
  notes: string[];
}

const STYLE = `body{font:14px/1.55 "Noto Sans CJK SC","WenQuanYi Micro Hei","PingFang SC","Microsoft YaHei",sans-serif;color:#1b2333;background:#f3f5f9;margin:0}
main{max-width:1000px;margin:0 auto;padding:24px}section{background:#fff;border:1px solid #d8dee9;border-radius:6px;padding:14px 18px;margin:0 0 14px}
h1{font-size:22px;margin:0 0 4px}h2{font-size:16px;margin:0 0 10px}.sub{color:#667085;margin:0 0 16px}
table{border-collapse:collapse;width:100%;font-variant-numeric:tabular-nums}th,td{border-bottom:1px solid #e5e9f0;padding:4px 8px;text-align:left;vertical-align:top}
th{color:#667085;font-weight:normal}.figures{display:grid;grid-template-columns:repeat(auto-fill,minmax(150px,1fr));gap:8px}
.figure{background:#f0f3f8;border-radius:4px;padding:6px 10px}.figure div:first-child{color:#667085;font-size:12px}.figure div:last-child{font-size:16px}
pre{background:#f0f3f8;border-radius:4px;padding:10px;overflow:auto;font:12px/1.45 "DejaVu Sans Mono",monospace;white-space:pre-wrap;word-break:break-all}
.chart svg{max-width:100%;height:auto}.note{color:#667085;font-size:12px}`;

const e = (text: unknown) => escapeHtml(String(text ?? ""));

function factsHtml(facts: ReportInput["facts"]): string {
  return `<table>${facts.map(([k, v]) => `<tr><th>${e(k)}</th><td>${e(v)}</td></tr>`).join("")}</table>`;
}

function figuresHtml(figures: ReportInput["figures"]): string {
  return `<div class="figures">${figures.map(([k, v]) => `<div class="figure"><div>${e(k)}</div><div>${e(v)}</div></div>`).join("")}</div>`;
}

function tableHtml(table: ReportTable): string {
  const head = `<tr>${table.headers.map((h) => `<th>${e(h)}</th>`).join("")}</tr>`;
  const body = table.rows.map((r) => `<tr>${r.map((c) => `<td>${e(c)}</td>`).join("")}</tr>`).join("");
  const note = table.note ? `<p class="note">${e(table.note)}</p>` : "";
  return `<section><h2>${e(table.title)}</h2>${note}<table>${head}${body}</table></section>`;
}

/** SVG from the chart library, with anything that could run or fetch taken out. */
export function cleanSvg(svg: string): string {
  return svg
    .replace(/<script[\s\S]*?<\/script>/gi, "")
    .replace(/\son\w+="[^"]*"/gi, "")
    .replace(/\s(?:xlink:)?href="(?!#)[^"]*"/gi, "");
}

function json(value: unknown): string {
  return e(JSON.stringify(value, null, 2));
}

export function reportHtml(input: ReportInput): string {
  const charts = input.charts
    .filter((c) => c.svg)
    .map((c) => `<section class="chart"><h2>${e(c.title)}</h2>${cleanSvg(c.svg)}</section>`)
    .join("");
  return [
    "<!DOCTYPE html>",
    `<html lang="zh-CN"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">`,
    `<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src data:">`,
    `<title>${e(input.title)}</title><style>${STYLE}</style></head><body><main>`,
    `<h1>${e(input.title)}</h1><p class="sub">${e(input.subtitle)}</p>`,
    `<section><h2>复现信息</h2>${factsHtml(input.facts)}</section>`,
    input.figures.length ? `<section><h2>指标</h2>${figuresHtml(input.figures)}</section>` : "",
    charts,
    input.tables.map(tableHtml).join(""),
    `<section><h2>策略文档</h2><pre>${json(input.strategyDocument)}</pre></section>`,
    `<section><h2>运行参数</h2><pre>${json(input.options)}</pre></section>`,
    input.notes.length ? `<section>${input.notes.map((n) => `<p class="note">${e(n)}</p>`).join("")}</section>` : "",
    "</main></body></html>",
  ].join("\n");
}
