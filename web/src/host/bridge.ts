// The window's objects as the pages see them: the host object (one method per operation) and
// the run road beside it (calls with progress and cancellation, the desktop's file dialog).
// Opened in a plain browser neither exists.
import type { HostApi, HostArgument } from "./operations.generated";

/** What the window's file dialog answered: a token for the host and the names to show. */
export interface FileChoice {
  token: string;
  names: string[];
  folder: boolean;
}

export interface FileDialogOptions {
  folder?: boolean;
  title?: string;
}

export interface RunBridge {
  call(method: string, callId: string, args: HostArgument[]): Promise<unknown>;
  cancel(callId: string): void;
  chooseFiles(options: FileDialogOptions): Promise<FileChoice | null>;
}

/** One progress report of a running call, posted by the window. */
export interface CallProgress {
  callId: string;
  stage: string;
  done: number;
  total: number;
}

export const READY_EVENT = "quorvaneapiready";
export const PROGRESS_EVENT = "quorvanecallprogress";

declare global {
  interface Window {
    QuorvaneAPI?: HostApi;
    QuorvaneRun?: RunBridge;
  }
}

const NO_HOST_WAIT_MS = 3000;

let ready: Promise<HostApi> | null = null;

/** The host object once the window made it ready; rejects after 3 s in a plain browser. */
export function hostObject(): Promise<HostApi> {
  ready ??= new Promise<HostApi>((resolve, reject) => {
    if (window.QuorvaneAPI) return resolve(window.QuorvaneAPI);
    const onReady = () => window.QuorvaneAPI && resolve(window.QuorvaneAPI);
    window.addEventListener(READY_EVENT, onReady, { once: true });
    setTimeout(() => {
      if (window.QuorvaneAPI) resolve(window.QuorvaneAPI);
      else reject(new Error("未连接桌面程序"));
    }, NO_HOST_WAIT_MS);
  });
  return ready;
}

/** The run road, or null where the window does not offer it. */
export function runBridge(): RunBridge | null {
  return window.QuorvaneRun ?? null;
}

/** Forgets the cached host object (tests install a new one). */
export function resetBridgeForTests(): void {
  ready = null;
}
