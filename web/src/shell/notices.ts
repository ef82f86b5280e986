// Messages the user must see: every failure of a host call ends here as readable text, never in
// silence. Notices stay until dismissed (errors) or fade after a while (information).
import { reactive } from "vue";
import { HostError, errorText } from "@/host/client";

export type NoticeKind = "error" | "info" | "offline";

export interface Notice {
  id: number;
  kind: NoticeKind;
  text: string;
}

const INFO_MS = 4000;
const MAX_NOTICES = 5;
let nextId = 1;

export const notices = reactive<Notice[]>([]);

export function notify(kind: NoticeKind, text: string): void {
  const same = notices.find((n) => n.kind === kind && n.text === text);
  if (same) return;
  const notice = { id: nextId++, kind, text };
  notices.push(notice);
  if (notices.length > MAX_NOTICES) notices.shift();
  if (kind === "info") setTimeout(() => dismiss(notice.id), INFO_MS);
}

export function dismiss(id: number): void {
  const at = notices.findIndex((n) => n.id === id);
  if (at >= 0) notices.splice(at, 1);
}

/** Shows a failure as text: the host's own message, prefixed by what was being done. */
export function showError(what: string, e: unknown): void {
  if (e instanceof HostError && e.kind === "cancelled") {
    notify("info", `${what}：已取消`);
    return;
  }
  notify("error", `${what}失败：${errorText(e)}`);
}

/** The proxy failed and the page shows what it has cached instead. */
export function showOffline(what: string): void {
  notify("offline", `${what}：网络不可用，正在显示缓存数据`);
}
