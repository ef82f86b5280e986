// Reading the providers' answers, which are untrusted text: JSON parsed with a readable refusal,
// figures read by type (never coerced from arbitrary text) and texts kept as plain text.

/** The parsed body, or an Error naming the provider's answer when it is not JSON. */
export function parseProviderJson(text: string, what: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    const head = text.trim().slice(0, 1);
    throw new Error(head === "<" ? `${what}返回了网页而不是数据` : `${what}数据格式无效`);
  }
}

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A finite number, or a numeric text the provider quoted; null otherwise ("-", "", null). */
export function numberField(value: unknown): number | null {
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (typeof value === "string" && /^-?\d+(\.\d+)?$/.test(value.trim())) return Number(value);
  return null;
}

/** A text field as plain text, cut to max characters. */
export function textField(value: unknown, max = 80): string {
  const text = typeof value === "string" ? value : typeof value === "number" ? String(value) : "";
  return text.trim().slice(0, max);
}

/** A six-digit stock code, or "" when the value holds none. */
export function stockCode(value: unknown): string {
  const digits = textField(value, 32).replace(/\D/g, "");
  return digits.length >= 6 ? digits.slice(-6) : "";
}
