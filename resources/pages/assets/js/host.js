// Access to the desktop host from the pages. The window defines window.QuorvaneAPI at document
// start and dispatches "quorvaneapiready" once the document is parsed; opened in a plain browser
// there is no host and every call fails with "未连接桌面程序".
(function () {
  "use strict";
  var READY_EVENT = "quorvaneapiready";
  var NO_HOST_WAIT_MS = 3000;

  var ready = new Promise(function (resolve, reject) {
    if (window.QuorvaneAPI) { resolve(window.QuorvaneAPI); return; }
    window.addEventListener(READY_EVENT, function () { resolve(window.QuorvaneAPI); }, {once: true});
    setTimeout(function () {
      if (window.QuorvaneAPI) resolve(window.QuorvaneAPI);
      else reject(new Error("未连接桌面程序"));
    }, NO_HOST_WAIT_MS);
  });

  function call(name) {
    var args = Array.prototype.slice.call(arguments, 1);
    return ready.then(function (api) { return api[name].apply(api, args); });
  }

  // A JSON answer as an object; an error envelope ({"ok": false, "error": ...}) is thrown.
  function callJson() {
    return call.apply(null, arguments).then(function (text) {
      var value = typeof text === "string" ? (text ? JSON.parse(text) : {}) : text;
      if (value && value.ok === false && value.error) throw new Error(value.error);
      return value;
    });
  }

  // The body text of a market-data request through the host's proxy.
  function fetchText(url, quiet) {
    return call("http_get", url, !!quiet).then(function (text) {
      if (typeof text === "string" && text.indexOf('"__error__"') !== -1) {
        var failure = null;
        try { failure = JSON.parse(text); } catch (e) { failure = null; }
        if (failure && failure.__error__) throw new Error(failure.message || "请求失败");
      }
      return text;
    });
  }

  function escapeHtml(value) {
    return String(value == null ? "" : value).replace(/[&<>"']/g, function (c) {
      return {"&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;"}[c];
    });
  }

  function signedClass(value) {
    return value > 0 ? "up" : value < 0 ? "down" : "";
  }

  function formatNumber(value, digits) {
    var n = Number(value);
    return Number.isFinite(n) ? n.toFixed(digits == null ? 2 : digits) : "-";
  }

  // 1.23 亿 / 4567 万 for money amounts in yuan.
  function formatAmount(value) {
    var n = Number(value);
    if (!Number.isFinite(n)) return "-";
    if (Math.abs(n) >= 1e8) return (n / 1e8).toFixed(2) + " 亿";
    if (Math.abs(n) >= 1e4) return (n / 1e4).toFixed(0) + " 万";
    return n.toFixed(0);
  }

  function showVersion(element) {
    call("get_app_version").then(function (v) { element.textContent = "v" + v; }, function () {});
  }

  // Lets the log (and the end-to-end tests) know that the page has drawn its first content.
  function announceReady(text) {
    requestAnimationFrame(function () { requestAnimationFrame(function () { console.info(text); }); });
  }

  window.QuorvaneHost = {
    ready: function () { return ready; },
    call: call,
    callJson: callJson,
    fetchText: fetchText,
    escapeHtml: escapeHtml,
    signedClass: signedClass,
    formatNumber: formatNumber,
    formatAmount: formatAmount,
    showVersion: showVersion,
    announceReady: announceReady
  };
})();
