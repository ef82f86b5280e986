# The plugin worker's objects as the scripts see them, and its request handlers.
import __future__ as _future
import builtins as _builtins
import contextlib as _contextlib
import gc as _gc
import io as _io
import itertools as _itertools
import json as _json
import traceback as _traceback

PYTHON_PLUGIN_ACTIONS = ("buy", "hold", "sell", "watch")
_FILE_NAME = "<quorvane-python-plugin-strategy>"
_MAX_SIGNALS = 1000
_MAX_ERROR_CHARS = 500
_TRACE_ENTRIES = 4
_JSON_BLANKS = " \t\n\r"
_decoder = _json.JSONDecoder()


class PluginContext:
    __slots__ = ("_entries",)

    def __init__(self, payload, parameters):
        entries = {}
        if isinstance(payload, dict):
            for key, value in payload.items():
                entries[str(key)] = value
        entries["parameters"] = parameters
        object.__setattr__(self, "_entries", entries)

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        try:
            return self._entries[name]
        except KeyError:
            raise AttributeError(name) from None

    def __setattr__(self, name, value):
        if name.startswith("_"):
            raise AttributeError(name)
        self._entries[name] = value

    def __getitem__(self, key):
        return self._entries[key]

    def __setitem__(self, key, value):
        self._entries[str(key)] = value

    def get(self, key, default=None):
        return self._entries.get(key, default)


class PluginDataDict(dict):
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


class PluginDataList(list):
    __slots__ = ()

    def __getitem__(self, index):
        value = list.__getitem__(self, index)
        if isinstance(index, slice):
            return PluginDataList(value)
        return PluginDataDict(value) if isinstance(value, dict) else value

    def __iter__(self):
        for value in list.__iter__(self):
            yield PluginDataDict(value) if isinstance(value, dict) else value


class PluginRecordDict(PluginDataDict):
    # A PluginDataDict made from a map without a "latest" entry: with no fallback to follow, get
    # is the map's own. The first change that gives it a "latest" entry makes it a plain
    # PluginDataDict.
    __slots__ = ()
    get = dict.get

    def __setitem__(self, key, value):
        dict.__setitem__(self, key, value)
        _follow_latest(self)

    def __ior__(self, other):
        dict.update(self, other)
        _follow_latest(self)
        return self

    def setdefault(self, key, default=None):
        value = dict.setdefault(self, key, default)
        _follow_latest(self)
        return value

    def update(self, *args, **kwargs):
        dict.update(self, *args, **kwargs)
        _follow_latest(self)


def _follow_latest(record):
    if dict.__contains__(record, "latest"):
        object.__setattr__(record, "__class__", PluginDataDict)


class PluginBarList(PluginDataList):
    # A window of universe bars, every element a plain record (_plain_records): the elements
    # are copied into their wrapped form without a step of interpreted code per element.
    __slots__ = ()

    def __getitem__(self, index):
        if isinstance(index, slice):
            return PluginBarList(list.__getitem__(self, index))
        return PluginRecordDict(list.__getitem__(self, index))

    def __iter__(self):
        return map(PluginRecordDict, list.__iter__(self))


def _wrap_plugin_data(value):
    if isinstance(value, (PluginDataDict, PluginDataList)):
        return value
    if isinstance(value, dict):
        return PluginDataDict({str(k): _wrap_plugin_data(v) for k, v in value.items()})
    if isinstance(value, list):
        return PluginDataList(value)
    return value


def _wrap_record(record):
    # A record of plain values (a bar, a position) wraps as a copy of itself.
    for key, value in record.items():
        if not isinstance(key, str) or isinstance(value, (dict, list)):
            return _wrap_plugin_data(record)
    return PluginDataDict(record)


class _Discard(_io.TextIOBase):
    def writable(self):
        return True

    def write(self, text):
        return len(text)


_JSON_SCALARS = frozenset((str, int, float, bool, type(None)))


def _json_safe(value):
    if type(value) in _JSON_SCALARS:
        return value
    try:
        _json.dumps(value, ensure_ascii=False)
    except TypeError:
        return str(value)
    return value


def _normalize_worker_signals(result):
    if result is None:
        return []
    if not isinstance(result, list):
        result = [result]
    signals = []
    for item in list.__getitem__(result, slice(0, _MAX_SIGNALS)):
        if not isinstance(item, dict):
            continue
        action = item.get("action")
        if not action:
            action = item.get("side")
        action = str(action or "").strip().lower()
        if action not in PYTHON_PLUGIN_ACTIONS:
            continue
        clean = {}
        for key, value in item.items():
            key_text = str(key)
            if key_text.startswith("__"):
                continue
            clean[key_text] = _json_safe(value)
        clean["action"] = action
        signals.append(clean)
    return signals


def _iter_worker_requests(line):
    text = line.strip()
    requests = []
    pos = 0
    while pos < len(text):
        try:
            value, end = _decoder.raw_decode(text, pos)
        except _json.JSONDecodeError as exc:
            raise ValueError(f"Invalid worker JSON request at char {exc.pos}: {exc.msg}") from None
        except RecursionError:
            raise ValueError(f"Invalid worker JSON request at char {pos}: Nesting too deep") from None
        if not isinstance(value, dict):
            raise ValueError("Worker request must be a JSON object.")
        requests.append(value)
        pos = end
        while pos < len(text) and text[pos] in _JSON_BLANKS:
            pos += 1
    return requests


def _int_or(value, fallback):
    try:
        return int(value)
    except (TypeError, ValueError, OverflowError):
        return fallback


def _error_response(exc):
    try:
        message = str(exc)
    except Exception:
        message = ""
    try:
        trace = "".join(_traceback.format_exception(type(exc), exc, exc.__traceback__,
                                                     limit=-_TRACE_ENTRIES))
    except Exception:
        trace = ""
    response = {"ok": False, "error": f"{type(exc).__name__}: {message[:_MAX_ERROR_CHARS]}",
                "trace": trace}
    line = _script_line(exc)
    if line:
        response["line"] = line
    return response


def _script_line(exc):
    # The line of the innermost frame that ran in the script itself (not in these handlers), or
    # None where the failure never reached the script.
    line = None
    try:
        for frame, number in _traceback.walk_tb(exc.__traceback__):
            if frame.f_code.co_filename == _FILE_NAME and isinstance(number, int) and number > 0:
                line = number
    except Exception:
        return None
    return line


def _dump(response):
    return _json.dumps(response, ensure_ascii=True, separators=(",", ":"), allow_nan=True)


def _configure_streams():
    import sys
    for stream in (sys.stdin, sys.stdout, sys.stderr):
        try:
            stream.reconfigure(encoding="utf-8", errors="replace")
        except Exception:
            pass


def _empty_or_object(raw, name):
    if raw is None or raw == {} or raw == [] or raw == "":
        return {}
    if not isinstance(raw, dict):
        raise ValueError(f"{name} must be an object.")
    return raw


def _plain_records(records):
    # Whether every record has text keys other than "latest" and no map or list values: such a
    # record wraps as a copy of itself, without a fallback to follow.
    keys = set(_itertools.chain.from_iterable(records))
    if "latest" in keys or not all(map(str.__instancecheck__, keys)):
        return False
    values = set(map(type, _itertools.chain.from_iterable(map(dict.values, records))))
    return not any(issubclass(kind, (dict, list)) for kind in values)


def _universe_of_bars(raw):
    universe = {}
    _gc.disable()
    try:
        for code, bars in _empty_or_object(raw, "barsByCode").items():
            if isinstance(bars, list):
                universe[str(code)] = [dict(bar) for bar in bars if isinstance(bar, dict)]
    finally:
        _gc.enable()
    return universe


def _universe_of_rows(fields, raw):
    # Bars sent as arrays of values under field names given once; each becomes the map of its
    # fields, as the object form would have given.
    if not isinstance(fields, list) or not all(isinstance(name, str) for name in fields):
        raise ValueError("fields must be an array of texts.")
    universe = {}
    _gc.disable()
    try:
        for code, rows in _empty_or_object(raw, "rowsByCode").items():
            if isinstance(rows, list):
                universe[str(code)] = [dict(zip(fields, row)) for row in rows
                                       if isinstance(row, list)]
    finally:
        _gc.enable()
    return universe


class Worker:
    def __init__(self, allowed_builtins):
        self.builtins = {name: getattr(_builtins, name) for name in allowed_builtins}
        self.namespace = None
        self.parameters = {}
        self.universe = {}
        self.plain_codes = set()
        self.initialized = False
        self.handlers = {"init": self._init, "set_universe": self._set_universe,
                         "call": self._call, "on_bar": self._on_bar}

    def handle_line(self, line):
        # A request's objects all live until it is answered: the collector would only walk them.
        _gc.disable()
        try:
            requests = _iter_worker_requests(line)
        except Exception as exc:
            return [_dump(_error_response(exc))], False
        finally:
            _gc.enable()
        responses = []
        for request in requests:
            kind = str(request.get("type") or "").strip()
            if kind == "close":
                responses.append(_dump({"ok": True}))
                return responses, True
            responses.append(self._answer(kind, request))
        return responses, False

    def _answer(self, kind, request):
        try:
            handler = self.handlers.get(kind)
            if handler is None:
                raise ValueError(f"Unsupported worker request: {kind}")
            return _dump(handler(request))
        except Exception as exc:
            return _dump(_error_response(exc))

    def _init(self, request):
        code = request.get("code")
        if code is not None and not isinstance(code, str):
            code = str(code)
        text = validate_worker_code(code)
        # Annotations stay text: the body evaluates nothing but constants and definitions.
        compiled = compile(text, _FILE_NAME, "exec", flags=_future.annotations.compiler_flag,
                           dont_inherit=True)
        namespace = {"__builtins__": dict(self.builtins)}
        self.namespace = namespace
        with _contextlib.redirect_stdout(_Discard()):
            exec(compiled, namespace, namespace)
        initialize = namespace.get("initialize")
        if "initialize" in namespace and not callable(initialize):
            raise ValueError("Python plugin initialize must be callable when provided.")
        if not callable(namespace.get("on_bar")):
            raise ValueError("Python plugin strategy must provide callable on_bar(context, data).")
        parameters = request.get("parameters")
        self.parameters = dict(parameters) if isinstance(parameters, dict) else {}
        self.universe = {}
        self.plain_codes = set()
        self.initialized = False
        return {"ok": True}

    def _set_universe(self, request):
        if "rowsByCode" in request:
            universe = _universe_of_rows(request.get("fields"), request.get("rowsByCode"))
        else:
            universe = _universe_of_bars(request.get("barsByCode"))
        self.universe = universe
        self.plain_codes = {code for code, bars in universe.items() if _plain_records(bars)}
        # The universe lives as long as the session: the collector never needs to walk it again.
        _gc.freeze()
        return {"ok": True, "symbols": len(universe)}

    def _require_script(self):
        if self.namespace is None:
            raise ValueError("Plugin worker was not initialized.")

    def _call(self, request):
        self._require_script()
        selected = []
        for item in request.get("selectedTickers") or []:
            if not item:
                continue
            text = str(item)
            if text.strip():
                selected.append(text)
        indices = request.get("indices")
        indices = indices if isinstance(indices, dict) else {}
        positions = request.get("positions")
        positions = positions if isinstance(positions, dict) else {}
        window = max(0, _int_or(request.get("historyWindow") or 0, 0))
        signal_date = str(request.get("signalDate") or "")
        single = request.get("maxSingleWeight", 0.25)
        total = request.get("maxTotalExposure", 1.0)
        payload = {
            "profile": str(request.get("profile") or "balanced"),
            "signal_date": signal_date, "signalDate": signal_date,
            "selected_tickers": selected, "selectedTickers": selected,
            "history_window": window, "historyWindow": window,
            "max_single_weight": single, "maxSingleWeight": single,
            "max_total_exposure": total, "maxTotalExposure": total,
            "positions": positions,
        }
        return self._run(payload, self._call_data(selected, indices, positions, window))

    def _call_data(self, selected, indices, positions, window):
        # The data object of a call, built in its wrapped form: the same objects the wrapping
        # of the plain payload would give.
        data = PluginDataDict()
        for ticker in selected:
            bars = self.universe.get(ticker) or []
            position = positions.get(ticker)
            position = _wrap_record(position) if isinstance(position, dict) else PluginDataDict()
            if not bars:
                data[ticker] = PluginDataDict(
                    latest=PluginDataDict(), bars=PluginDataList(), position=position)
                continue
            last = len(bars) - 1
            index = min(max(_int_or(indices.get(ticker), last), 0), last)
            start = max(0, index + 1 - window) if window > 0 else 0
            plain = ticker in self.plain_codes
            window_bars = (PluginBarList if plain else PluginDataList)(bars[start:index + 1])
            latest = (PluginRecordDict if plain else dict)(list.__getitem__(window_bars, -1))
            latest.setdefault("trading_date", latest.get("date"))
            latest.setdefault("trade_status", "1")
            latest.setdefault("is_st", False)
            data[ticker] = PluginDataDict(
                latest=latest if plain else _wrap_record(latest), bars=window_bars,
                position=position)
        return data

    def _on_bar(self, request):
        self._require_script()
        payload = request.get("context")
        payload = payload if isinstance(payload, dict) else {}
        data = request.get("data")
        data = data if isinstance(data, dict) else {}
        return self._run(payload, _wrap_plugin_data(data))

    def _run(self, payload, data):
        namespace = self.namespace
        context = PluginContext(payload, self.parameters)
        with _contextlib.redirect_stdout(_Discard()):
            initialize = namespace.get("initialize")
            if not self.initialized and callable(initialize):
                initialize(context)
                parameters = context._entries.get("parameters")
                self.parameters = parameters if isinstance(parameters, dict) else {}
                context = PluginContext(payload, self.parameters)
            self.initialized = True
            on_bar = namespace.get("on_bar")
            if not callable(on_bar):
                raise ValueError("Python plugin strategy must provide callable on_bar(context, data).")
            result = on_bar(context, data)
        parameters = context._entries.get("parameters")
        if isinstance(parameters, dict):
            self.parameters = parameters
        return {"ok": True, "signals": _normalize_worker_signals(result)}
