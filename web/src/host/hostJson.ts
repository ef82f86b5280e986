// Reads the JSON text of host documents. The host writes non-finite numbers as the bare tokens
// NaN, Infinity and -Infinity, which JSON.parse refuses; they are read here as the numbers they
// stand for. Everything else is plain JSON.

const TOKENS: ReadonlyArray<readonly [string, number]> = [
  ["-Infinity", -Infinity],
  ["Infinity", Infinity],
  ["NaN", NaN],
];

// Marks a token outside strings; no host text contains U+0000 unescaped, so the mark is unique.
const MARK = "\u0000";

/** Parses host JSON text, accepting the three non-finite tokens outside strings. */
export function parseHostJson(text: string): unknown {
  if (!/NaN|Infinity/.test(text)) return JSON.parse(text);
  const marked = markTokens(text);
  if (marked === text) return JSON.parse(text);
  return JSON.parse(marked, (_key, value: unknown) => {
    if (typeof value === "string" && value.startsWith(MARK)) {
      const found = TOKENS.find(([token]) => MARK + token === value);
      if (found) return found[1];
    }
    return value;
  });
}

// Replaces each token that stands outside a string by a quoted mark: one pass, so the cost is
// linear in the text whatever its depth.
function markTokens(text: string): string {
  let out = "";
  let from = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (c === "\\") i++;
      else if (c === '"') inString = false;
      continue;
    }
    if (c === '"') {
      inString = true;
      continue;
    }
    if (c !== "N" && c !== "I" && c !== "-") continue;
    const token = TOKENS.find(([t]) => text.startsWith(t, i));
    if (!token) continue;
    out += text.slice(from, i) + JSON.stringify(MARK + token[0]);
    i += token[0].length - 1;
    from = i + 1;
  }
  return from === 0 ? text : out + text.slice(from);
}
