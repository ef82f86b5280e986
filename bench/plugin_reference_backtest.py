# The pure-Python reference of a plugin market backtest: the same script over the same prepared
# bars in one interpreter process, plain maps and lists for the data, every stock asked each day
# at its previous bar with the whole history up to it (the default window is longer than the
# run). No book is kept, so every stock is asked as not held.
#   python3 plugin_reference_backtest.py UNIVERSE_JSON SCRIPT
# Prints the number of calls and of signals returned.
import json
import sys
import types

HISTORY_WINDOW = 260


def load(universe_path, script_path):
    with open(universe_path, encoding="utf-8") as file:
        universe = json.load(file)
    namespace = {}
    with open(script_path, encoding="utf-8") as file:
        exec(compile(file.read(), script_path, "exec"), namespace)
    return universe, namespace


def day_data(universe, index):
    data = {}
    for code, bars in universe.items():
        window = bars[max(0, index + 1 - HISTORY_WINDOW):index + 1]
        latest = dict(window[-1])
        latest.setdefault("trading_date", latest.get("date"))
        latest.setdefault("trade_status", "1")
        latest.setdefault("is_st", False)
        data[code] = {"latest": latest, "bars": window, "position": {}}
    return data


def main():
    universe, namespace = load(sys.argv[1], sys.argv[2])
    days = min(len(bars) for bars in universe.values())
    context = types.SimpleNamespace(parameters={}, selected_tickers=list(universe),
                                    max_single_weight=0.1, max_total_exposure=1.0,
                                    history_window=HISTORY_WINDOW, profile="balanced")
    if callable(namespace.get("initialize")):
        namespace["initialize"](context)
    calls = signals = 0
    for day in range(1, days):
        context.signal_date = universe[context.selected_tickers[0]][day]["date"]
        result = namespace["on_bar"](context, day_data(universe, day - 1))
        calls += 1
        signals += len(result or [])
    print(calls, signals)


main()
