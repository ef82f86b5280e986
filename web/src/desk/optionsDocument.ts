// The options documents the runs send: only what the user set, so that the host's defaults hold
// for the rest.

/** Copies the finite numbers and the non-empty texts among the keys into the document. */
export function putSet(document: Record<string, unknown>, source: object, keys: readonly string[]): void {
  for (const key of keys) {
    const value = (source as Record<string, unknown>)[key];
    if ((typeof value === "number" && Number.isFinite(value)) || (typeof value === "string" && value !== "")) document[key] = value;
  }
}
