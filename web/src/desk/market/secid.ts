// How the quote provider names a stock's market in its addresses ("1.600519", "0.000001") and how
// the quote services of the other providers prefix it ("sh600519").

/** The exchange of a six-digit A-share code: Shanghai for 5, 6 and 9, Beijing for 4 and 8. */
export function exchangeOf(code: string): "sh" | "sz" | "bj" {
  const head = code.charAt(0);
  if (head === "5" || head === "6" || head === "9") return "sh";
  if (head === "4" || head === "8") return "bj";
  return "sz";
}

/** The quote service's security id; Shenzhen and Beijing stocks share market 0. */
export function secid(code: string): string {
  return `${exchangeOf(code) === "sh" ? 1 : 0}.${code}`;
}

/** The security id of an industry or concept board (BK0475). */
export function boardSecid(boardCode: string): string {
  return `90.${boardCode.replace(/[^A-Za-z0-9]/g, "")}`;
}

/** A code as the six digits the page works with, or "" (the host checks codes again). */
export function sixDigits(code: string): string {
  return /^\d{6}$/.test(code) ? code : "";
}
