# The pure-Python reference of a plugin market backtest: the same script over the same prepared
# bars in one interpreter process, without pipes or a host. Each calendar day every stock with a
# bar on it is asked at its previous bar, with the whole history up to it (the default window is
# longer than the run), through data objects that behave as the worker's: maps falling back to
# their "latest" entry, lists handing out copies of their maps. No book is kept, so every stock
# is asked as not held.
#   python3 plugin_reference_backtest.py UNIVERSE_JSON SCRIPT
# Prints the number of calls and of signals returned.
import json
import sys
import types

HISTORY_WINDOW = 260


class DataDict(dict):
    __slots__ = ()

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        if dict.__contains__(self, name):
            return dict.__getitem__(self, name)
        latest = dict.get(self, "latest")
        if isinstance(latest, dict) and name in latest:
            return latest[name]
        raise AttributeError(name)

    def __missing__(self, key):
        latest = dict.get(self, "latest")
        if isinstance(key, str) and isinstance(latest, dict) and key in latest:
            return latest[key]
        raise KeyError(key)

    def get(self, key, default=None):
        try:
            return self[key]
        except KeyError:
            return default


class DataList(list):
    __slots__ = ()

    def __getitem__(self, index):
        value = list.__getitem__(self, index)
        if isinstance(index, slice):
            return DataList(value)
        return DataDict(value) if isinstance(value, dict) else value

    def __iter__(self):
        for value in list.__iter__(self):
            yield DataDict(value) if isinstance(value, dict) else value


def wrap(value):
    if isinstance(value, dict):
        return DataDict({str(k): wrap(v) for k, v in value.items()})
    if isinstance(value, list):
        return DataList(value)
    return value


def load(universe_path, script_path):
    with open(universe_path, encoding="utf-8") as file:
        universe = json.load(file)
    namespace = {}
    with open(script_path, encoding="utf-8") as file:
        exec(compile(file.read(), script_path, "exec"), namespace)
    return universe, namespace


def day_data(universe, asked):
    data = {}
    for code, index in asked:
        bars = universe[code]
        window = bars[max(0, index + 1 - HISTORY_WINDOW):index + 1]
        latest = dict(window[-1])
        latest.setdefault("trading_date", latest.get("date"))
        latest.setdefault("trade_status", "1")
        latest.setdefault("is_st", False)
        data[code] = {"latest": latest, "bars": window, "position": {}}
    return wrap(data)


def main():
    universe, namespace = load(sys.argv[1], sys.argv[2])
    positions = {code: {bar["date"]: i for i, bar in enumerate(bars)}
                 for code, bars in universe.items()}
    calendar = sorted({date for dates in positions.values() for date in dates})
    context = types.SimpleNamespace(parameters={}, max_single_weight=0.1, max_total_exposure=1.0,
                                    history_window=HISTORY_WINDOW, profile="balanced")
    if callable(namespace.get("initialize")):
        namespace["initialize"](context)
    calls = signals = 0
    for date in calendar:
        asked = [(code, dates[date] - 1) for code, dates in positions.items()
                 if dates.get(date, 0) >= 1]
        if not asked:
            continue
        context.signal_date = date
        context.selected_tickers = [code for code, _ in asked]
        result = namespace["on_bar"](context, day_data(universe, asked))
        calls += 1
        signals += len(result or [])
    print(calls, signals)


main()
