// The line a script's check or run message names, so the editor can mark it there: the host's
// "第 N 行", the worker's "line N" and a traceback's `File "...", line N`.

const LINE_PATTERNS: readonly RegExp[] = [/第\s*(\d+)\s*行/, /\bline\s+(\d+)/i];

/** The 1-based line the message names, or null where it names none (or line 0). */
export function messageLine(message: string): number | null {
  for (const pattern of LINE_PATTERNS) {
    const match = pattern.exec(message);
    const line = match ? Number(match[1]) : 0;
    if (line > 0) return line;
  }
  return null;
}

/** A line number kept within the script's lines. */
export function clampLine(line: number, lineCount: number): number {
  return Math.min(Math.max(1, line), Math.max(1, lineCount));
}
