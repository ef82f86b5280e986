"""A local HTTPS server for the network tests.

usage: https_test_server.py CERT KEY REQUEST_LOG
Prints the port it listens on, then serves until its standard input closes. Every request's
path is appended to REQUEST_LOG. The path chooses the answer:
  .../text            200, "hello" as plain text
  .../gzip            200, gzip body        .../deflate   200, zlib deflate body
  .../rawdeflate      200, raw deflate body labelled deflate
  .../gbk             200, GBK bytes        .../badgzip   200, damaged gzip body
  .../status/NNN      status NNN            .../redirect  302 to another host
  /ok/..., /required/..., /big/..., /list/..., /empty/...   update service answers
"""
import gzip
import http.server
import json
import ssl
import sys
import threading
import zlib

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
        path = self.path.split("?")[0]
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


def main():
    cert, key, request_log = sys.argv[1:4]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.request_log = request_log
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
