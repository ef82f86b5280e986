// A stock's event calendar from three data-centre reports: dividends (RPT_SHAREBONUS_DET), share
// unlocks (RPT_LIFT_STAGE) and shareholder meetings (RPT_GENERALMEETING_DETAIL), as one list of
// dated events, newest first.
import { numberField, textField } from "@/rotation/providerText";
import { dataCenterUrl, dayOf, readDataCenterRows } from "./dataCenter";

export type EventKind = "dividend" | "unlock" | "meeting";

export const EVENT_NAMES: Record<EventKind, string> = { dividend: "分红", unlock: "解禁", meeting: "股东大会" };
export const EVENT_KINDS: readonly EventKind[] = ["dividend", "unlock", "meeting"];

export interface StockEvent {
  date: string;
  kind: EventKind;
  title: string;
  detail: string;
}

interface EventReport {
  report: string;
  dateColumn: string;
  read(row: Record<string, unknown>): Omit<StockEvent, "kind">;
}

const percent = (value: unknown) => {
  const n = numberField(value);
  return n === null ? "" : `占流通股 ${n.toFixed(2)}%`;
};

const REPORTS: Record<EventKind, EventReport> = {
  dividend: {
    report: "RPT_SHAREBONUS_DET",
    dateColumn: "PLAN_NOTICE_DATE",
    read: (r) => ({
      date: dayOf(r.EX_DIVIDEND_DATE) || dayOf(r.PLAN_NOTICE_DATE),
      title: textField(r.IMPL_PLAN_PROFILE, 120) || "分红方案",
      detail: textField(r.ASSIGN_PROGRESS, 40),
    }),
  },
  unlock: {
    report: "RPT_LIFT_STAGE",
    dateColumn: "FREE_DATE",
    read: (r) => ({
      date: dayOf(r.FREE_DATE),
      title: textField(r.FREE_SHARES_TYPE, 60) || "限售股解禁",
      detail: [numberField(r.LIFT_NUM) === null ? "" : `${textField(r.LIFT_NUM, 20)} 股`, percent(r.FREE_RATIO)].filter(Boolean).join(" "),
    }),
  },
  meeting: {
    report: "RPT_GENERALMEETING_DETAIL",
    dateColumn: "MEETING_DATE",
    read: (r) => ({ date: dayOf(r.MEETING_DATE), title: textField(r.MEETING_TITLE, 120) || "股东大会", detail: textField(r.MEETING_TYPE, 40) }),
  },
};

const EVENT_ROWS = 50;

export function stockEventsUrl(kind: EventKind, code: string): string {
  const r = REPORTS[kind];
  return dataCenterUrl({ report: r.report, filter: `(SECURITY_CODE="${code}")`, sortColumns: r.dateColumn, sortTypes: "-1", pageSize: EVENT_ROWS });
}

export function readStockEvents(text: string, kind: EventKind): StockEvent[] {
  return readDataCenterRows(text, EVENT_NAMES[kind])
    .map((row) => ({ ...REPORTS[kind].read(row), kind }))
    .filter((e) => e.date !== "");
}

/** Events of every kind, newest first. */
export function mergeEvents(lists: readonly (readonly StockEvent[])[]): StockEvent[] {
  return lists.flat().sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
}
