// The window's three pages and the workbench's sections, as the navigation shows them.

export type PageId = "rotation" | "desk" | "etf";

export interface PageLink {
  id: PageId;
  title: string;
  /** The prepared page in the data folder (the workbench's copy is app_temp.html). */
  href: string;
}

export const PAGES: readonly PageLink[] = [
  { id: "rotation", title: "行业轮动", href: "sector-rotation-dashboard.html" },
  { id: "desk", title: "量化工作台", href: "app_temp.html" },
  { id: "etf", title: "ETF 看板", href: "etf-dashboard.html" },
];

export type DeskSectionId = "data" | "strategies" | "research" | "signals" | "portfolios" | "stock" | "capital";

export interface DeskSection {
  id: DeskSectionId;
  title: string;
}

export const DESK_SECTIONS: readonly DeskSection[] = [
  { id: "data", title: "数据" },
  { id: "strategies", title: "策略与回测" },
  { id: "research", title: "研究" },
  { id: "signals", title: "信号" },
  { id: "portfolios", title: "组合" },
  { id: "stock", title: "个股" },
  { id: "capital", title: "资金" },
];

/**
 * The section and the rest of the path of a workbench address. "#backtest/<strategy>/<code>"
 * (the older form) opens the strategies section with that backtest.
 */
export function deskAddress(hash: string): { section: DeskSectionId; route: string[] } {
  let parts: string[];
  try {
    parts = decodeURIComponent(hash.replace(/^#/, "")).split("/");
  } catch {
    parts = [];
  }
  if (parts[0] === "backtest") return { section: "strategies", route: parts };
  const section = DESK_SECTIONS.find((s) => s.id === parts[0])?.id ?? "data";
  return { section, route: parts.slice(1) };
}
