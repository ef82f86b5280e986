// The one formatting module of the pages: money 2 decimals, prices 4, percentages 2 with a sign,
// large amounts in 万/亿, and the direction of a change for the up/down colours.

const DASH = "-";

function finite(value: unknown): number | null {
  const n = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  return typeof n === "number" && Number.isFinite(n) ? n : null;
}

/** Fixed decimals with thousands separators; "-" for what is not a finite number. */
export function formatNumber(value: unknown, digits = 2): string {
  const n = finite(value);
  if (n === null) return DASH;
  return n.toLocaleString("en-US", { minimumFractionDigits: digits, maximumFractionDigits: digits });
}

export const formatMoney = (value: unknown): string => formatNumber(value, 2);
export const formatPrice = (value: unknown): string => formatNumber(value, 4);

/** A whole count with separators. */
export const formatCount = (value: unknown): string => formatNumber(value, 0);

/** A per-cent number (already in per cent) with 2 decimals and its sign: +1.23%, -0.50%, 0.00%. */
export function formatPercent(value: unknown, digits = 2): string {
  const n = finite(value);
  if (n === null) return DASH;
  const text = Math.abs(n).toFixed(digits);
  const zero = Number(text) === 0;
  return (zero ? "" : n > 0 ? "+" : "-") + text + "%";
}

/** A ratio (0.0123) shown as a per-cent number. */
export function formatRatioPercent(value: unknown, digits = 2): string {
  const n = finite(value);
  return n === null ? DASH : formatPercent(n * 100, digits);
}

/** Amounts in yuan: 1.23亿, 4,567.89万, or the plain amount below ten thousand. */
export function formatAmount(value: unknown): string {
  const n = finite(value);
  if (n === null) return DASH;
  const abs = Math.abs(n);
  if (abs >= 1e8) return formatNumber(n / 1e8, 2) + "亿";
  if (abs >= 1e4) return formatNumber(n / 1e4, 2) + "万";
  return formatNumber(n, 2);
}

export type Direction = "up" | "down" | "flat";

/** Which colour a change takes: up above zero, down below, flat otherwise. */
export function direction(value: unknown): Direction {
  const n = finite(value);
  if (n === null || n === 0) return "flat";
  return n > 0 ? "up" : "down";
}

/** YYYY-MM-DD HH:MM from a host timestamp (YYYY-MM-DDTHH:MM:SS). */
export function formatTimestamp(value: unknown): string {
  if (typeof value !== "string" || value.length < 16) return typeof value === "string" && value ? value : DASH;
  return value.slice(0, 10) + " " + value.slice(11, 16);
}

/** Bytes as KB/MB for file sizes. */
export function formatBytes(value: unknown): string {
  const n = finite(value);
  if (n === null) return DASH;
  if (n >= 1 << 20) return (n / (1 << 20)).toFixed(1) + " MB";
  if (n >= 1 << 10) return (n / (1 << 10)).toFixed(1) + " KB";
  return n + " B";
}
