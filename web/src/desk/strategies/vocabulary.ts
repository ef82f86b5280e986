// What the rule editor offers: the field names with their Chinese labels, the operators, and the
// risk block's keys with their ranges and defaults. The host checks every value on save; these
// lists only guide the choice.

export interface FieldChoice {
  name: string;
  label: string;
}

const MEAN_WINDOWS = [5, 10, 20, 30, 60, 120, 250];

export const FIELD_CHOICES: readonly FieldChoice[] = [
  { name: "close", label: "收盘价" },
  { name: "open", label: "开盘价" },
  { name: "high", label: "最高价" },
  { name: "low", label: "最低价" },
  { name: "volume", label: "成交量" },
  { name: "amount", label: "成交额" },
  { name: "change_pct", label: "涨跌幅" },
  { name: "turnover", label: "换手率" },
  { name: "return_20", label: "20日收益" },
  { name: "volume_ratio_20", label: "20日量比" },
  { name: "drawdown_since_entry", label: "持仓回撤" },
  ...MEAN_WINDOWS.map((n) => ({ name: `ma${n}`, label: `${n}日均线` })),
  ...MEAN_WINDOWS.map((n) => ({ name: `volume_ma${n}`, label: `${n}日均量` })),
];

export interface OperatorChoice {
  op: string;
  label: string;
  crossing: boolean; // both sides are fields
}

export const OPERATOR_CHOICES: readonly OperatorChoice[] = [
  { op: "gt", label: "大于", crossing: false },
  { op: "gte", label: "大于等于", crossing: false },
  { op: "lt", label: "小于", crossing: false },
  { op: "lte", label: "小于等于", crossing: false },
  { op: "cross_up", label: "上穿", crossing: true },
  { op: "cross_down", label: "下穿", crossing: true },
];

export const JOIN_LABELS = { all: "全部满足", any: "任一满足" } as const;

export function fieldLabel(name: string): string {
  return FIELD_CHOICES.find((f) => f.name === name)?.label ?? name;
}

export function isCrossing(op: string): boolean {
  return OPERATOR_CHOICES.some((o) => o.op === op && o.crossing);
}

/** The execution rules a risk block may name (a backtest's `executionRules` option wins over it);
 *  the host fills by "simple" for any other value. */
export const EXECUTION_RULE_CHOICES = [
  { value: "simple", label: "简单成交", hint: "次日开盘价成交，不看涨跌停与成交量" },
  {
    value: "a-share",
    label: "A股成交规则",
    hint: "涨停开盘不买、跌停开盘不卖、无成交量不成交、单笔不超过当日成交量的一定比例，卖出印花税按成交日期",
  },
] as const;

export type ExecutionRules = (typeof EXECUTION_RULE_CHOICES)[number]["value"];

/** The share of the fill day's volume one order may take under the "a-share" rules. */
export const MAX_VOLUME_SHARE_FIELD = {
  key: "maxVolumeShare",
  label: "单笔成交量上限",
  min: 0.01,
  max: 1,
  step: 0.01,
  defaultValue: 0.25,
  hint: "占成交日成交量的比例，按整手向下取整",
} as const;

export type RiskKey =
  | "positionRatio"
  | "maxPositions"
  | "stopLossPct"
  | "takeProfitPct"
  | "slippageBps"
  | "commissionRate"
  | "stampTaxRate"
  | "maxVolumeShare";

export interface RiskField {
  key: RiskKey;
  label: string;
  min: number;
  max: number;
  step: number;
  defaultValue: number;
  hint: string;
}

export const RISK_FIELDS: readonly RiskField[] = [
  { key: "positionRatio", label: "单次买入资金比例", min: 0.01, max: 1, step: 0.05, defaultValue: 0.25, hint: "每次入场投入现金的比例" },
  { key: "maxPositions", label: "最多持仓数", min: 1, max: 50, step: 1, defaultValue: 5, hint: "全市场回测同时持有的股票数" },
  { key: "stopLossPct", label: "回撤止损", min: 0, max: 0.5, step: 0.01, defaultValue: 0.08, hint: "自持仓最高价回落的比例" },
  { key: "takeProfitPct", label: "止盈", min: 0, max: 2, step: 0.05, defaultValue: 0, hint: "0 表示不止盈；仅插件策略回测读取" },
  { key: "slippageBps", label: "滑点（基点）", min: 0, max: 100, step: 1, defaultValue: 5, hint: "买入加价、卖出减价" },
  { key: "commissionRate", label: "佣金费率", min: 0, max: 0.01, step: 0.0001, defaultValue: 0.0003, hint: "每笔至少 5 元" },
  { key: "stampTaxRate", label: "印花税率", min: 0, max: 0.02, step: 0.0005, defaultValue: 0.001, hint: "仅卖出收取" },
  MAX_VOLUME_SHARE_FIELD,
];

export const DEFAULT_EXECUTION_RULES: ExecutionRules = "simple";

/** The execution option of a run; null keeps the strategy's risk block (then the default). */
export interface ExecutionForm {
  executionRules: ExecutionRules | null;
  maxVolumeShare: number | null;
}
export const EXECUTION_OPTION_KEYS = ["executionRules", "maxVolumeShare"] as const;

export function executionRulesOf(value: unknown): ExecutionRules | null {
  return value === "simple" || value === "a-share" ? value : null;
}

export const RISK_KEYS: readonly RiskKey[] = RISK_FIELDS.map((f) => f.key);

/** The risk block as the editor holds it: null leaves the key to the host's default. */
export type RiskValues = Record<RiskKey, number | null> & { executionRules: ExecutionRules | null };

export function emptyRisk(): RiskValues {
  return { ...(Object.fromEntries(RISK_KEYS.map((k) => [k, null])) as Record<RiskKey, null>), executionRules: null };
}
