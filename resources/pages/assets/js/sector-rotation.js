// Sector-rotation dashboard: a live board of industry sectors through the host's market-data
// proxy, and a watch list kept in the dashboard state ("watchList" entries of type "sector").
(function () {
  "use strict";
  var H = window.QuorvaneHost;
  var BOARD_URL = "https://push2.eastmoney.com/api/qt/clist/get?pn=1&pz=40&po=1&np=1&fltt=2&invt=2" +
      "&fid=f3&fs=m:90+t:2+f:!50&fields=f12,f14,f2,f3,f62,f128,f136";
  var REFRESH_MS = 60000;

  var rows = [];       // the last board: {code, name, price, changePct, mainInflow, leader, leaderPct}
  var state = null;    // the dashboard state as loaded
  var $ = function (id) { return document.getElementById(id); };

  function parseBoard(text) {
    var body = JSON.parse(text);
    var diff = body && body.data && body.data.diff;
    if (!Array.isArray(diff)) throw new Error("行情数据格式无效");
    return diff.map(function (d) {
      return {code: String(d.f12 || ""), name: String(d.f14 || ""), price: d.f2, changePct: d.f3,
              mainInflow: d.f62, leader: d.f128 || "", leaderPct: d.f136};
    });
  }

  function isWatched(code) {
    return !!(state && state.watchList || []).some(function (w) { return w.code === code; });
  }

  function renderBoard() {
    var body = $("board");
    if (!rows.length) { body.innerHTML = '<tr><td colspan="7" class="empty">暂无行情</td></tr>'; return; }
    body.innerHTML = rows.map(function (r, i) {
      return "<tr><td class='muted'>" + (i + 1) + "</td><td>" + H.escapeHtml(r.name) + "</td>" +
          "<td class='num'>" + H.formatNumber(r.price) + "</td>" +
          "<td class='num " + H.signedClass(r.changePct) + "'>" + H.formatNumber(r.changePct) + "%</td>" +
          "<td class='num " + H.signedClass(r.mainInflow) + "'>" + H.formatAmount(r.mainInflow) + "</td>" +
          "<td>" + H.escapeHtml(r.leader) + " <span class='" + H.signedClass(r.leaderPct) + "'>" +
          H.formatNumber(r.leaderPct) + "%</span></td>" +
          "<td><button class='link' data-watch='" + H.escapeHtml(r.code) + "'>" +
          (isWatched(r.code) ? "已关注" : "关注") + "</button></td></tr>";
    }).join("");
  }

  function renderWatch() {
    var list = (state && state.watchList) || [];
    var body = $("watch");
    if (!list.length) { body.innerHTML = '<tr><td colspan="3" class="empty">点击行情表中的“关注”添加板块</td></tr>'; return; }
    body.innerHTML = list.map(function (w) {
      var live = rows.find(function (r) { return r.code === w.code; });
      var pct = live ? live.changePct : null;
      return "<tr><td>" + H.escapeHtml(w.name) + " <span class='muted'>" + H.escapeHtml(w.code) + "</span></td>" +
          "<td class='num " + H.signedClass(pct) + "'>" + (live ? H.formatNumber(pct) + "%" : "-") + "</td>" +
          "<td><button class='link' data-unwatch='" + H.escapeHtml(w.code) + "'>移除</button></td></tr>";
    }).join("");
  }

  function refreshBoard() {
    $("refresh").disabled = true;
    return H.fetchText(BOARD_URL, true).then(function (text) {
      rows = parseBoard(text);
      $("board-status").className = "status";
      $("board-status").textContent = "更新于 " + new Date().toLocaleTimeString("zh-CN") + "，共 " + rows.length + " 个板块";
    }).catch(function (e) {
      $("board-status").className = "status error";
      $("board-status").textContent = "行情获取失败: " + e.message;
    }).then(function () {
      $("refresh").disabled = false;
      renderBoard();
      renderWatch();
    });
  }

  function loadState() {
    return H.callJson("load_dashboard_state").then(function (s) {
      state = s && typeof s === "object" ? s : {};
      if (!Array.isArray(state.watchList)) state.watchList = [];
    }).catch(function (e) {
      state = {watchList: []};
      $("watch-status").textContent = "看板状态读取失败: " + e.message;
    });
  }

  function saveState() {
    return H.call("save_dashboard_state", JSON.stringify(state)).then(function (saved) {
      $("watch-status").className = saved ? "status" : "status error";
      $("watch-status").textContent = saved ? "关注列表已保存" : "关注列表保存失败";
    });
  }

  function toggleWatch(code, add) {
    if (add) {
      var row = rows.find(function (r) { return r.code === code; });
      if (!row || isWatched(code)) return;
      state.watchList.push({type: "sector", code: row.code, name: row.name});
    } else {
      state.watchList = state.watchList.filter(function (w) { return w.code !== code; });
    }
    renderBoard();
    renderWatch();
    saveState();
  }

  document.addEventListener("click", function (event) {
    var target = event.target;
    if (target.dataset.watch) toggleWatch(target.dataset.watch, true);
    if (target.dataset.unwatch) toggleWatch(target.dataset.unwatch, false);
  });
  $("refresh").addEventListener("click", refreshBoard);

  H.showVersion($("version"));
  loadState().then(refreshBoard).then(function () {
    H.announceReady("行业轮动看板已就绪");
    setInterval(refreshBoard, REFRESH_MS);
  });
})();
