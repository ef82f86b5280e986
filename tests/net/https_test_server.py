"""A local HTTPS server for the network tests and the window's end-to-end flows.

usage: https_test_server.py CERT KEY REQUEST_LOG [ROUTES...]
Prints the port it listens on, then serves until its standard input closes. Every request's
path is appended to REQUEST_LOG.

ROUTES are JSON files (default: tests/fixtures/providers/routes.json), each a list of rows that
answer like the market-data providers; the first row that matches a request answers it:
  "host"      optional; the request's Host (every allow-listed name reaches this one server)
  "path"      the path without the query, exactly (or "pathPrefix": a start of it)
  "query"     optional {name: value}; each must equal the request's (percent-decoded, "+" kept)
  then one of
  "file"      a fixture file, relative to the routes file, sent as it is
  "generate"  a built-in answer computed from the query (the K-line services below)
  "status"    an HTTP status with a short body
  "encoding"  optional "gbk": the file's UTF-8 text is sent as GBK bytes
  "jsonp"     optional: the query parameter naming a callback that wraps the body
  "contentType" optional, default "application/json; charset=utf-8"
Without a matching row, the path chooses one of the fixed answers of the network tests:
  .../text            200, "hello" as plain text
  .../gzip            200, gzip body        .../deflate   200, zlib deflate body
  .../rawdeflate      200, raw deflate body labelled deflate
  .../gbk             200, GBK bytes        .../badgzip   200, damaged gzip body
  .../status/NNN      status NNN            .../redirect  302 to another host
  /ok/..., /required/..., /big/..., /list/..., /empty/...   update service answers
The generated answers are the daily K-lines of the three K-line services, shaped like theirs,
for the stocks of KLINE_STOCKS, and the futures exchange's member rankings of any day
(GENERATED_FILES).
"""
import gzip
import http.server
import json
import os
import ssl
import sys
import threading
import urllib.parse
import zlib

DEFAULT_ROUTES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures",
                              "providers", "routes.json")

CHINESE = "行情数据"


def raw_deflate(data):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -zlib.MAX_WBITS)
    return compressor.compress(data) + compressor.flush()


UPDATE_ANSWERS = {
    "ok": {"ok": True, "latestVersion": "v1.4.0", "downloadUrl": "downloads/windows/latest",
           "releasedAt": "2026-01-02", "notes": ["  快速修复  ", "", None, "b", "c", "d", "e"],
           "sizeBytes": "1024", "sha256": "  ABCDEF  "},
    "required": {"ok": True, "latestVersion": "1.3.65", "required": True},
    "list": [1, 2],
}


# The stocks the K-line services know: name, bars, and how each provider treats the code.
#   days: weekdays of bars from 2024-01-02; "fail": providers answering status 500;
#   "unknown": providers that do not know the code; "gbk": providers answering in GBK.
KLINE_STOCKS = {
    "600000": {"name": "浦发银行", "days": 30},
    "000001": {"name": "平安银行", "days": 25},
    "300750": {"name": "宁德时代", "days": 20, "gbk": {"eastmoney"}},
    "000002": {"name": "万科Ａ", "days": 15, "fail": {"eastmoney"}},
    "600001": {"name": "停牌股份", "days": 0},
    "000003": {"name": "", "days": 0, "unknown": {"eastmoney", "tencent", "sina"}},
    "000004": {"name": "全部失败", "days": 10, "fail": {"eastmoney", "tencent", "sina"}},
}


# Any other code of the 688 board is a synthetic stock of ten years of bars (for benchmarks).
BULK_PREFIX, BULK_DAYS = "688", 2500


def stock_of(code):
    if code.startswith(BULK_PREFIX) and code not in KLINE_STOCKS:
        return {"name": "科创" + code[3:], "days": BULK_DAYS}
    return KLINE_STOCKS.get(code)


def weekdays(count):
    import datetime
    day, out = datetime.date(2024, 1, 2), []
    while len(out) < count:
        if day.weekday() < 5:
            out.append(day.isoformat())
        day += datetime.timedelta(days=1)
    return out


def kline_bars(code, start):
    """(date, open, close, high, low, volume lots, amount yuan, change pct, turnover pct)."""
    stock = stock_of(code)
    base = 5.0 + int(code) % 97
    bars = []
    for i, date in enumerate(weekdays(stock["days"] if stock else 0)):
        price = round(base + (i % 7) * 0.1, 2)
        bar = (date, price, round(price + 0.05, 2), round(price + 0.2, 2), round(price - 0.1, 2),
               1000 + i, round((price + 0.05) * (1000 + i) * 100, 2), 0.5, 0.12)
        if date >= start:
            bars.append(bar)
    return bars


def eastmoney_kline(query):
    market, code = query["secid"][0].split(".")
    begin = query.get("beg", ["0"])[0]
    start = "" if begin == "0" else f"{begin[:4]}-{begin[4:6]}-{begin[6:]}"
    stock = stock_of(code)
    if stock is None or "eastmoney" in stock.get("unknown", ()):
        return {"rc": 0, "rt": 17, "svr": 1, "lt": 1, "full": 1, "dlmkts": "", "data": None}
    lines = [f"{d},{o:.2f},{c:.2f},{h:.2f},{lo:.2f},{v},{a:.2f},4.11,{p:.2f},0.05,{t:.2f}"
             for d, o, c, h, lo, v, a, p, t in kline_bars(code, start)]
    return {"rc": 0, "rt": 17, "svr": 1, "lt": 1, "full": 1, "dlmkts": "",
            "data": {"code": code, "market": int(market), "name": stock["name"], "decimal": 2,
                     "dktotal": len(lines), "preKPrice": 5.0, "klines": lines}}


def tencent_kline(query):
    symbol, _, start, _, _, adjustment = query["param"][0].split(",")
    code = symbol[2:]
    stock = stock_of(code)
    if stock is None or "tencent" in stock.get("unknown", ()):
        return {"code": 0, "msg": "", "data": {}}
    rows = [[d, f"{o:.3f}", f"{c:.3f}", f"{h:.3f}", f"{lo:.3f}", f"{v:.3f}"]
            for d, o, c, h, lo, v, *_ in kline_bars(code, start)]
    entry = {"qt": {symbol: ["1", stock["name"], code]}, "version": "12"}
    if rows:
        entry[(adjustment or "") + "day"] = rows
    return {"code": 0, "msg": "", "data": {symbol: entry}}


def sina_kline(query):
    code = query["symbol"][0][2:]
    stock = stock_of(code)
    if stock is None or "sina" in stock.get("unknown", ()):
        return None
    return [{"day": d, "open": f"{o:.3f}", "high": f"{h:.3f}", "low": f"{lo:.3f}",
             "close": f"{c:.3f}", "volume": str(v * 100)}
            for d, o, c, h, lo, v, *_ in kline_bars(code, "")]


# The built-in answers a route may name: provider, answer of the query, the code it asks for.
GENERATED = {
    "eastmoney_kline": ("eastmoney", eastmoney_kline, lambda q: q["secid"][0][2:]),
    "tencent_kline": ("tencent", tencent_kline, lambda q: q["param"][0][2:8]),
    "sina_kline": ("sina", sina_kline, lambda q: q["symbol"][0][2:]),
}


# The futures exchange's ranked members, as the CSV names them.
RANKED_MEMBERS = ["中信期货", "国泰君安", "海通期货", "华泰期货", "银河期货", "东证期货", "招商期货",
                  "广发期货", "申银万国", "光大期货"]


def cffex_ranking(path):
    """The member rankings of /sj/ccpm/YYYYMM/DD/PRODUCT_1.csv: two contracts of ranked members
    whose positions move with the day, as the exchange's CSV in GBK; None for another path."""
    parts = path.split("/")
    if len(parts) != 6 or not parts[5].endswith("_1.csv"):
        return None
    date, product = parts[3] + parts[4], parts[5][:-len("_1.csv")]
    if not (date.isdigit() and len(date) == 8 and product.isalpha()):
        return None
    day = int(date) % 97
    lines = ["交易日,合约,排名,成交量排名,,,持买单量排名,,,持卖单量排名,,",
             ",,,会员简称,成交量,比上一交易日增减,会员简称,持买单量,比上一交易日增减,会员简称,持卖单量,比上一交易日增减"]
    for month, size in (("2412", 1.0), ("2503", 0.4)):
        for rank, member in enumerate(RANKED_MEMBERS, start=1):
            long = int((30000 - rank * 1800 + day * 40) * size)
            short = int((33000 - rank * 1900 + (97 - day) * 35) * size)
            seller = RANKED_MEMBERS[(rank + 2) % len(RANKED_MEMBERS)]
            lines.append(f"{date},{product}{month},{rank},{member},{long * 3},{day - 40},"
                         f"{member},{long},{day - 48},{seller},{short},{40 - day}")
    return ("\r\n".join(lines) + "\r\n").encode("gbk"), "text/csv"


GENERATED_FILES = {"cffex_ranking": cffex_ranking}


def query_values(query_text):
    """{name: value} of a query, percent-decoded with "+" kept (the providers' filters use it)."""
    values = {}
    for part in query_text.split("&"):
        name, _, value = part.partition("=")
        if name:
            values.setdefault(urllib.parse.unquote(name), urllib.parse.unquote(value))
    return values


def load_routes(files):
    rows = []
    for name in files:
        with open(name, encoding="utf-8") as f:
            for row in json.load(f):
                if "file" in row:
                    row["file"] = os.path.join(os.path.dirname(os.path.abspath(name)), row["file"])
                rows.append(row)
    return rows


def route_for(routes, host, path, values):
    for row in routes:
        wanted = row.get("path")
        if (path != wanted if wanted is not None else not path.startswith(row["pathPrefix"])):
            continue
        if row.get("host", host) != host:
            continue
        if all(values.get(k) == v for k, v in row.get("query", {}).items()):
            return row
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with open(self.server.request_log, "a", encoding="utf-8") as log:
            log.write(self.path + " " + self.headers.get("Referer", "-") + " " +
                      self.headers.get("User-Agent", "-") + "\n")
        path, _, query = self.path.partition("?")
        host = self.headers.get("Host", "").split(":")[0].lower()
        row = route_for(self.server.routes, host, path, query_values(query))
        if row is not None:
            self.routed(row, query, path)
        else:
            self.fixed(path)

    def routed(self, row, query, path):
        if "status" in row:
            self.answer(int(row["status"]), b"failed")
            return
        if row.get("generate") in GENERATED_FILES:
            made = GENERATED_FILES[row["generate"]](path)
            self.answer(200, made[0], [("Content-Type", made[1])]) if made else self.answer(404, b"")
            return
        if "generate" in row:
            self.generated(row["generate"], urllib.parse.parse_qs(query))
            return
        with open(row["file"], "rb") as f:
            body = f.read()
        callback = query_values(query).get(row["jsonp"]) if "jsonp" in row else None
        if callback:
            body = callback.encode("utf-8") + b"(" + body.strip() + b");"
        if row.get("encoding") == "gbk":
            body = body.decode("utf-8").encode("gbk")
        self.answer(200, body, [("Content-Type",
                                 row.get("contentType", "application/json; charset=utf-8"))])

    def fixed(self, path):
        first = path.split("/")[1] if path.count("/") > 1 else ""
        text = (CHINESE + " hello").encode("utf-8")
        if "/status/" in path:
            self.answer(int(path.split("/status/")[1].split("/")[0]), b"failed")
        elif path.endswith("/redirect"):
            self.answer(302, b"", [("Location", "https://elsewhere.test/api/qt/text")])
        elif path.endswith("/rawdeflate"):
            self.answer(200, raw_deflate(text), [("Content-Encoding", "deflate")])
        elif path.endswith("/deflate"):
            self.answer(200, zlib.compress(text), [("Content-Encoding", "DEFLATE")])
        elif path.endswith("/badgzip"):
            self.answer(200, b"\x1f\x8b\x08not really", [("Content-Encoding", "gzip")])
        elif path.endswith("/gzip"):
            self.answer(200, gzip.compress(text), [("Content-Encoding", "gzip")])
        elif path.endswith("/gbk"):
            self.answer(200, CHINESE.encode("gbk"), [("Content-Type", "text/plain")])
        elif path.endswith("/text"):
            self.answer(200, b"hello")
        elif first == "big":
            self.answer(200, b"{" + b" " * (600 * 1024) + b"}")
        elif first == "empty":
            self.answer(200, b"")
        elif first in UPDATE_ANSWERS:
            self.answer(200, json.dumps(UPDATE_ANSWERS[first]).encode("utf-8"))
        else:
            self.answer(404, b"not found")


    def generated(self, name, query):
        provider, answer, code_of = GENERATED[name]
        stock = stock_of(code_of(query)) or {}
        if provider in stock.get("fail", ()):
            self.answer(500, b"busy")
            return
        body = json.dumps(answer(query), ensure_ascii=False)
        self.answer(200, body.encode("gbk" if provider in stock.get("gbk", ()) else "utf-8"),
                    [("Content-Type", "application/json")])


def main():
    cert, key, request_log = sys.argv[1:4]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.request_log = request_log
    server.routes = load_routes(sys.argv[4:] or [DEFAULT_ROUTES])
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
