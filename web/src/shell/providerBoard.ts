// Reading the providers' board lists (the clist answers of the quote service): the rows under
// data.diff, each field named f<N>. Provider text is untrusted: every field is read by type and
// a malformed answer is refused with a readable message.

export type BoardFields = Record<string, number>;

/** The rows of a board answer, each field mapped from its provider number to our name. */
export function readBoardRows<K extends string>(
  text: string,
  fields: Record<K, number>,
  textFields: readonly K[],
): Array<Record<K, string | number | null>> {
  let body: unknown;
  try {
    body = JSON.parse(text);
  } catch {
    throw new Error("行情数据格式无效");
  }
  const diff = (body as { data?: { diff?: unknown } } | null)?.data?.diff;
  const rows = Array.isArray(diff) ? diff : isObject(diff) ? Object.values(diff) : null;
  if (!rows) throw new Error("行情数据格式无效");
  return rows.filter(isObject).map((raw) => {
    const row = {} as Record<K, string | number | null>;
    for (const key of Object.keys(fields) as K[]) {
      const value = raw[`f${fields[key]}`];
      row[key] = textFields.includes(key) ? textOf(value) : numberOf(value);
    }
    return row;
  });
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// The provider writes "-" for a missing figure.
function numberOf(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

function textOf(value: unknown): string {
  return typeof value === "string" || typeof value === "number" ? String(value) : "";
}
