// ETF dashboard: the exchange-traded funds by turnover through the host's market-data proxy; the
// last good board is kept in the host's ETF cache and shown when the network fails.
(function () {
  "use strict";
  var H = window.QuorvaneHost;
  var BOARD_URL = "https://push2.eastmoney.com/api/qt/clist/get?pn=1&pz=60&po=1&np=1&fltt=2&invt=2" +
      "&fid=f6&fs=b:MK0021,b:MK0022,b:MK0023,b:MK0024&fields=f12,f14,f2,f3,f6";
  var $ = function (id) { return document.getElementById(id); };

  function parseBoard(text) {
    var body = JSON.parse(text);
    var diff = body && body.data && body.data.diff;
    if (!Array.isArray(diff)) throw new Error("行情数据格式无效");
    return diff.map(function (d) {
      return {code: String(d.f12 || ""), name: String(d.f14 || ""), price: d.f2, changePct: d.f3, amount: d.f6};
    });
  }

  function render(items) {
    var body = $("board");
    if (!items.length) { body.innerHTML = '<tr><td colspan="6" class="empty">暂无数据</td></tr>'; return; }
    body.innerHTML = items.map(function (r, i) {
      return "<tr><td class='muted'>" + (i + 1) + "</td><td>" + H.escapeHtml(r.code) + "</td><td>" +
          H.escapeHtml(r.name) + "</td><td class='num'>" + H.formatNumber(r.price, 3) + "</td>" +
          "<td class='num " + H.signedClass(r.changePct) + "'>" + H.formatNumber(r.changePct) + "%</td>" +
          "<td class='num'>" + H.formatAmount(r.amount) + "</td></tr>";
    }).join("");
  }

  function showCached(reason) {
    return H.callJson("load_etf_cache").then(function (cache) {
      var items = (cache && (cache.items || (cache.data && cache.data.items))) || [];
      render(Array.isArray(items) ? items : []);
      $("status").className = "status error";
      $("status").textContent = "行情获取失败: " + reason + (items.length ? "（显示缓存数据）" : "");
    }).catch(function () {
      render([]);
      $("status").className = "status error";
      $("status").textContent = "行情获取失败: " + reason;
    });
  }

  function refresh() {
    $("refresh").disabled = true;
    return H.fetchText(BOARD_URL, true).then(function (text) {
      var items = parseBoard(text);
      render(items);
      $("status").className = "status";
      $("status").textContent = "更新于 " + new Date().toLocaleTimeString("zh-CN") + "，共 " + items.length + " 只";
      return H.call("save_etf_cache", JSON.stringify({items: items})).catch(function () {});
    }).catch(function (e) {
      return showCached(e.message);
    }).then(function () { $("refresh").disabled = false; });
  }

  $("refresh").addEventListener("click", refresh);
  H.showVersion($("version"));
  refresh().then(function () { H.announceReady("ETF 看板已就绪"); });
})();
