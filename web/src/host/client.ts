// The one way the pages call the host: typed by the generated operation table, answers read by
// their kind, error envelopes and proxy failures turned into thrown HostErrors carrying the
// host's own message.
import { hostObject, runBridge, PROGRESS_EVENT, type CallProgress } from "./bridge";
import type { HostApi, HostArgument, OperationName } from "./operations.generated";
import { hostOperations } from "./operations.generated";
import { parseHostJson } from "./hostJson";

export type HostErrorKind = "refused" | "network" | "bridge" | "cancelled";

/** A failure with the host's message as its text. */
export class HostError extends Error {
  constructor(
    message: string,
    readonly operation: string,
    readonly kind: HostErrorKind,
  ) {
    super(message);
    this.name = "HostError";
  }
}

export type Args<K extends OperationName> = Parameters<HostApi[K]>;
type JsonOperation = {
  [K in OperationName]: (typeof hostOperations)[K]["answer"] extends "json" ? K : never;
}[OperationName];

const CANCELLED = "cancelled";

/** Reads a JSON answer; an object with ok false and an error text is thrown as refused. */
export function readJsonAnswer(operation: string, answer: unknown): unknown {
  const value = typeof answer === "string" ? (answer === "" ? {} : parseHostJson(answer)) : answer;
  if (isRecord(value) && value.ok === false && typeof value.error === "string") {
    const kind: HostErrorKind = value.error === CANCELLED ? "cancelled" : "refused";
    throw new HostError(value.error === CANCELLED ? "已取消" : value.error, operation, kind);
  }
  return value;
}

/** The raw answer of an operation, as the host object gives it. */
export async function call<K extends OperationName>(name: K, ...args: Args<K>): Promise<Awaited<ReturnType<HostApi[K]>>> {
  const api = await hostObject().catch((e: Error) => {
    throw new HostError(e.message, name, "bridge");
  });
  const method = api[name] as (...a: HostArgument[]) => Promise<unknown>;
  try {
    return (await method.apply(api, args as HostArgument[])) as Awaited<ReturnType<HostApi[K]>>;
  } catch (e) {
    throw new HostError(errorText(e), name, "bridge");
  }
}

/** A JSON operation's answer as a document of type T; error envelopes throw. */
export async function callJson<T, K extends JsonOperation = JsonOperation>(name: K, ...args: Args<K>): Promise<T> {
  return readJsonAnswer(name, await call(name, ...args)) as T;
}

export interface RunOptions {
  onProgress?: (progress: CallProgress) => void;
  signal?: AbortSignal;
}

let nextCallId = 1;

/**
 * A long JSON operation with progress and cancellation. Where the window offers no run road the
 * call runs plainly (no progress, cancel only stops waiting).
 */
export async function runJson<T, K extends JsonOperation = JsonOperation>(
  name: K,
  args: Args<K>,
  options: RunOptions = {},
): Promise<T> {
  const road = runBridge();
  if (!road) return callJson<T, K>(name, ...args);
  const callId = `c${Date.now().toString(36)}-${nextCallId++}`;
  const listener = (event: Event) => {
    const detail = (event as CustomEvent<CallProgress>).detail;
    if (detail && detail.callId === callId) options.onProgress?.(detail);
  };
  const abort = () => road.cancel(callId);
  window.addEventListener(PROGRESS_EVENT, listener);
  options.signal?.addEventListener("abort", abort, { once: true });
  try {
    if (options.signal?.aborted) throw new HostError("已取消", name, "cancelled");
    const answer = await road.call(name, callId, args as HostArgument[]).catch((e: unknown) => {
      throw new HostError(errorText(e), name, "bridge");
    });
    return readJsonAnswer(name, answer) as T;
  } finally {
    window.removeEventListener(PROGRESS_EVENT, listener);
    options.signal?.removeEventListener("abort", abort);
  }
}

const PROXY_FAILURE = '"__error__"';

/** The body text of a market-data request through the host's proxy; a proxy failure throws. */
export async function fetchText(url: string, options: { quiet?: boolean; timeoutSeconds?: number } = {}): Promise<string> {
  const text = await call("http_get", url, options.quiet ?? false, options.timeoutSeconds ?? null);
  if (text.startsWith("{") && text.includes(PROXY_FAILURE)) {
    let failure: unknown = null;
    try {
      failure = JSON.parse(text);
    } catch {
      failure = null;
    }
    if (isRecord(failure) && failure.__error__ === true) {
      throw new HostError(typeof failure.message === "string" ? failure.message : "请求失败", "http_get", "network");
    }
  }
  return text;
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  return String(e);
}
