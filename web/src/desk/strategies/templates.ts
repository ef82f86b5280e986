// Templates a new strategy starts from: the two shipped rule strategies, an inline script and a
// plugin script skeleton. The shipped plugin strategies are copied from the catalogue itself.
import type { StrategyDsl } from "@/host/documents";

export interface StrategyTemplate {
  id: string;
  name: string;
  description: string;
  dsl: StrategyDsl;
}

const INLINE_SCRIPT = `"""均线金叉入场，跌破20日均线离场。"""

def entry(ctx):
    return ctx.cross_up("ma5", "ma20") and ctx.gt("volume_ratio_20", 1.2)

def exit(ctx):
    return ctx.lt("close", "ma20")
`;

const PLUGIN_SCRIPT = `"""插件策略：放量站上20日均线买入，跌破离场。"""

def initialize(context):
    if "volume_ratio" not in context.parameters:
        context.parameters["volume_ratio"] = 1.2

def on_bar(context, data):
    signals = []
    for code in context.selected_tickers:
        item = data[code]
        bars = item.bars
        if len(bars) < 21:
            signals.append({"code": code, "action": "hold"})
            continue
        closes = [bar.close for bar in bars[-20:]]
        volumes = [bar.volume for bar in bars[-21:-1]]
        mean_close = sum(closes) / len(closes)
        mean_volume = sum(volumes) / len(volumes)
        latest = bars[-1]
        if latest.close > mean_close and latest.volume > mean_volume * context.parameters["volume_ratio"]:
            signals.append({"code": code, "action": "buy", "confidence": 70, "reason": "放量站上20日均线"})
        elif latest.close < mean_close:
            signals.append({"code": code, "action": "sell", "reason": "跌破20日均线"})
        else:
            signals.append({"code": code, "action": "hold"})
    return signals
`;

export const STRATEGY_TEMPLATES: readonly StrategyTemplate[] = [
  {
    id: "trend-volume",
    name: "均线放量趋势",
    description: "5日均线上穿20日均线且放量、站上60日均线时入场；死叉或回撤 8% 离场",
    dsl: {
      entry: { all: [{ cross_up: ["ma5", "ma20"] }, { gt: ["volume_ratio_20", 1.2] }, { gt: ["close", "ma60"] }] },
      exit: { any: [{ cross_down: ["ma5", "ma20"] }, { gte: ["drawdown_since_entry", 0.08] }] },
      risk: { positionRatio: 0.25, maxPositions: 5, stopLossPct: 0.08, takeProfitPct: 0, slippageBps: 5, commissionRate: 0.0003, stampTaxRate: 0.001 },
    },
  },
  {
    id: "trend-pullback",
    name: "趋势回踩观察",
    description: "收盘在20日均线上、20日均线在60日均线上且温和放量时入场；跌破20日均线或回撤 6% 离场",
    dsl: {
      entry: { all: [{ gt: ["close", "ma20"] }, { gt: ["ma20", "ma60"] }, { gt: ["volume_ratio_20", 1.05] }] },
      exit: { any: [{ lt: ["close", "ma20"] }, { gte: ["drawdown_since_entry", 0.06] }] },
      risk: { positionRatio: 0.2, maxPositions: 6, stopLossPct: 0.06, takeProfitPct: 0, slippageBps: 5, commissionRate: 0.0003, stampTaxRate: 0.001 },
    },
  },
  {
    id: "inline-script",
    name: "脚本策略",
    description: "entry(ctx) 与 exit(ctx) 两个函数，在主程序内逐根K线判断",
    dsl: { mode: "python", python: { code: INLINE_SCRIPT }, risk: {} },
  },
  {
    id: "plugin-script",
    name: "插件策略",
    description: "initialize(context) 与 on_bar(context, data)，在独立进程中运行",
    dsl: { mode: "python_plugin", python: { code: PLUGIN_SCRIPT }, parameters: {}, risk: {} },
  },
];

/** The starting script of a script mode, for a draft switched to it with no script yet. */
export function starterScript(mode: "python" | "python_plugin"): string {
  return mode === "python" ? INLINE_SCRIPT : PLUGIN_SCRIPT;
}
