#!/usr/bin/env python3
"""Records what quorvane-cli answers to a fixed set of host calls, for before/after comparisons.

Usage: scripts/answers.py CLI_BINARY OUTPUT_FILE
Runs every call against a fresh data folder, replaces ids, timestamps, durations and the data
folder's path with placeholders, and writes one "operation args -> answer" block per call.
Compare two recordings with `diff`.
Strategies saved within the same second are listed in no fixed order, so every "strategies" list is
recorded sorted by name and the strategy calls take the strategies in name order.
"""
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

# A folder of the run's own, so that recordings made side by side do not share one.
DATA_DIR = os.path.join(tempfile.mkdtemp(prefix="quorvane-answers-"), "data")


def bars(seed, days=160):
    out = []
    price = 10.0 + seed
    for i in range(days):
        year, day = 2024, i
        month = 1 + day // 28
        dom = 1 + day % 28
        drift = math.sin((i + seed) / 7.0) * 0.3 + (0.05 if (i // 20) % 2 == 0 else -0.04)
        close = round(max(1.0, price + drift), 2)
        out.append({"date": f"{year}-{month:02d}-{dom:02d}", "open": round(price, 2),
                    "high": round(max(price, close) + 0.1, 2), "low": round(min(price, close) - 0.1, 2),
                    "close": close, "volume": 100000 + 1000 * ((i * 7 + seed) % 13),
                    "amount": round(close * (100000 + 1000 * ((i * 7 + seed) % 13)), 2)})
        price = close
    return out


RULE_STRATEGY = {
    "name": "均线测试", "description": "answers fixture",
    "entry": {"all": [{"left": "close", "op": ">", "right": "ma5"}]},
    "exit": {"any": [{"left": "close", "op": "<", "right": "ma10"}]},
    "risk": {"stopLossPct": 0.08},
}


def calls():
    s = json.dumps
    yield "get_app_version", []
    yield "get_data_dir", []
    yield "get_log_path", []
    yield "js_log", ["info", "answers"]
    yield "get_ui_settings", []
    yield "save_ui_settings", [s({"theme": "dark", "refresh": 30})]
    yield "save_ui_settings", ["{bad"]
    yield "save_ui_settings", [3.14]
    yield "get_ui_settings", []
    yield "load_dashboard_state", []
    yield "save_dashboard_state", [s({"watchList": [{"code": "600000", "name": "浦发银行"}], "x": [1, 2]})]
    yield "save_dashboard_state", ["[1,2"]
    yield "load_dashboard_state", []
    yield "save_export_file", ["report.csv", "a,b\n1,2\n"]
    yield "save_export_file", ["../evil.csv", "x"]
    yield "save_financial_report_cache", ["600000", s({"rows": [1, 2, 3], "name": "浦发"})]
    yield "load_financial_report_cache", ["600000"]
    yield "load_financial_report_cache", ["abc"]
    yield "save_earnings_radar_cache", ["2024Q1", s({"items": [{"a": 1.5}]})]
    yield "load_earnings_radar_cache", ["2024Q1"]
    yield "save_event_calendar_cache", ["k1", s({"events": []})]
    yield "load_event_calendar_cache", ["k1"]
    yield "save_etf_cache", [s({"etfs": [{"code": "510300", "price": 3.9}]})]
    yield "load_etf_cache", []
    yield "save_etf_snapshot", [s({"date": "2024-03-01", "items": [{"code": "510300"}]})]
    snap = {"dateKey": "2024-03-01", "sectors": [{"name": "银行", "pct": 1.25}],
            "stocks": [{"code": "600000", "name": "浦发银行", "pct": 2.5}]}
    yield "save_market_snapshot", [s(snap)]
    yield "list_market_snapshots", []
    yield "load_market_snapshot", ["2024-03-01"]
    yield "find_stock_history", ["600000"]
    yield "delete_market_snapshot", ["2024-03-01"]
    yield "list_market_snapshots", []
    yield "quant_get_overview", []
    yield "quant_get_data_health", []
    yield "quant_import_stock_bars", ["600000", "浦发银行", s(bars(0))]
    yield "quant_import_stock_bars", ["12", "bad", s(bars(1))]
    batch = [{"code": c, "name": n, "bars": bars(i + 2)}
             for i, (c, n) in enumerate([("000001", "平安银行"), ("600519", "贵州茅台"), ("300750", "宁德时代")])]
    yield "quant_import_many_stock_bars", [s(batch)]
    yield "quant_import_many_stock_bars", ["not json"]
    yield "quant_get_stock_bars", ["600000", 5]
    yield "quant_get_stock_bars", ["999999"]
    yield "quant_list_strategies", []
    yield "quant_save_strategy", [s(RULE_STRATEGY)]
    yield "quant_save_strategy", [s({"name": "bad", "entry": {"all": [{"left": "nope", "op": ">", "right": 1}]}})]
    yield "quant_save_strategy", [s({"name": "py", "mode": "python", "pythonCode": "def entry(ctx):\n    return True\n"})]
    yield "quant_list_strategies", []
    yield "quant_get_overview", []
    yield "quant_get_data_health", []
    yield "quant_delete_stock_bars", ["300750"]
    yield "quant_delete_strategy", ["no-such-id"]
    yield "quant_generate_signal", ["x", "600000"]
    yield "quant_create_paper_account", [s({"name": "a"})]
    yield "proxy_get", ["https://example.com/"]


def strategy_calls(strategy_ids):
    s = json.dumps
    for sid in strategy_ids[:3]:
        yield "quant_run_stock_backtest", [sid, "600000", s({"initialCash": 100000})]
        yield "quant_run_stock_backtest", [sid, "600000", s({"startDate": "2024-02-01", "endDate": "2024-04-30", "feeRate": 0.001})]
        yield "quant_run_market_backtest", [sid, s({"initialCash": 500000, "maxPositions": 2})]
        yield "quant_optimize_strategy", [sid, s({"grid": {"risk.stopLossPct": [0.05, 0.1]}, "maxTrials": 4})]
        yield "quant_validate_strategy", [sid, s({"trainRatio": 0.6})]
    yield "quant_run_stock_backtest", ["no-such", "600000"]
    yield "quant_run_stock_backtest", [strategy_ids[0], "999999"]
    yield "quant_run_market_backtest", [strategy_ids[0], "{bad"]
    yield "quant_get_overview", []


VOLATILE = [
    (re.compile(r"[0-9a-f]{32}"), "<ID>"),
    (re.compile(r"\d{8}-\d{6}(-\d{6})?(-[0-9a-f]{6})?"), "<STAMP>"),
    (re.compile(r"\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}:\d{2}(\.\d+)?([+-]\d{2}:?\d{2}|Z)?"), "<TS>"),
    (re.compile(r"\d{14}"), "<STAMP>"),
    (re.compile(r'"(elapsedMs|durationMs|elapsedSeconds|seconds)":[0-9.e+-]+'), r'"\1":<T>'),
]


def sorted_rows(value):
    """Rows whose order follows import times of the same second are compared as sets."""
    if isinstance(value, dict):
        return {k: (sorted(map(sorted_rows, v), key=lambda r: json.dumps(r, sort_keys=True))
                    if k == "stockRows" and isinstance(v, list) else sorted_rows(v))
                for k, v in value.items()}
    if isinstance(value, list):
        return [sorted_rows(v) for v in value]
    return value


def normalise(text):
    if '"stockRows"' in text:
        try:
            text = json.dumps(sorted_rows(json.loads(text)), ensure_ascii=False, separators=(",", ":"))
        except ValueError:
            pass
    text = text.replace(DATA_DIR, "<DATA>")
    for pattern, repl in VOLATILE:
        text = pattern.sub(repl, text)
    return text


def split_array(text, start):
    """Element texts of the JSON array whose "[" is at start, and the index after its "]"."""
    items, depth, begin, in_text, escaped = [], 0, start + 1, False, False
    for i in range(start, len(text)):
        ch = text[i]
        if in_text:
            escaped, in_text = (not escaped and ch == "\\"), (in_text if escaped or ch != '"' else False)
            continue
        if ch == '"':
            in_text = True
        elif ch in "[{":
            depth += 1
        elif ch in "]}":
            depth -= 1
            if depth == 0:
                if i > begin:
                    items.append(text[begin:i])
                return items, i + 1
        elif ch == "," and depth == 1:
            items.append(text[begin:i])
            begin = i + 1
    return None, len(text)


def sort_strategy_lists(text):
    out, pos, key = [], 0, '"strategies":['
    while (at := text.find(key, pos)) >= 0:
        items, end = split_array(text, at + len(key) - 1)
        if items is None:
            break
        items.sort(key=lambda item: re.search(r'"name":"((?:[^"\\]|\\.)*)"', item).group(1) if '"name":"' in item else item)
        out.append(text[pos:at] + key + ",".join(items) + "]")
        pos = end
    return "".join(out) + text[pos:]


def run(cli, op, args, env):
    proc = subprocess.run([cli, "call", op, "-"], input=json.dumps(args, ensure_ascii=False),
                          capture_output=True, text=True, env=env)
    return proc.returncode, proc.stdout.rstrip("\n"), proc.stderr.strip()


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    cli, out_path = sys.argv[1], sys.argv[2]
    shutil.rmtree(os.path.dirname(DATA_DIR), ignore_errors=True)
    env = dict(os.environ, QUORVANE_APP_DATA_DIR=DATA_DIR, TZ="Asia/Shanghai")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    lines = []

    def record(op, args):
        code, out, err = run(cli, op, args, env)
        shown = normalise(json.dumps(args, ensure_ascii=False))
        if len(shown) > 200:
            shown = shown[:200] + "..."
        lines.append(f"== {op} {shown}\n-> exit {code}\n{sort_strategy_lists(normalise(out))}\n{normalise(err)}\n")
        return out

    for op, args in calls():
        record(op, args)
    listed = json.loads(record("quant_list_strategies", []))
    named = sorted(listed.get("strategies", []), key=lambda item: item.get("name", ""))
    ids = [item["id"] for item in named if "id" in item]
    for op, args in strategy_calls(ids):
        record(op, args)
    if ids:
        record("quant_delete_strategy", [ids[-1]])
    log_dir = os.path.join(DATA_DIR, "logs")
    for name in sorted(os.listdir(log_dir)) if os.path.isdir(log_dir) else []:
        with open(os.path.join(log_dir, name), encoding="utf-8", errors="replace") as f:
            lines.append("== log\n" + normalise(re.sub(r"^\S+ \S+ ", "", f.read(), flags=re.M)))
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    shutil.rmtree(os.path.dirname(DATA_DIR), ignore_errors=True)
    print(f"{len(lines)} blocks written to {out_path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
