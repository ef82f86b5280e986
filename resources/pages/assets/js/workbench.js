// Quant workbench: the warehouse overview, CSV import of daily bars, the strategy list and a
// single-stock backtest whose equity curve is drawn against its buy-and-hold benchmark.
// The address "app_temp.html#backtest/<strategy id>/<code>" opens with that backtest run.
(function () {
  "use strict";
  var H = window.QuorvaneHost;
  var $ = function (id) { return document.getElementById(id); };
  var MODE_NAMES = {rule: "规则", python: "脚本", python_plugin: "插件"};
  var HEALTH_NAMES = {empty: "暂无数据", passed: "通过", warning: "需复核"};
  var chart = null;

  function stat(label, value) {
    return "<div class='stat'><div class='label'>" + H.escapeHtml(label) + "</div><div class='value'>" +
        H.escapeHtml(value) + "</div></div>";
  }

  function setStatus(id, text, failed) {
    $(id).className = failed ? "status error" : "status";
    $(id).textContent = text;
  }

  function renderOverview(o) {
    var health = o.dataHealth || {};
    $("stats").innerHTML = [
      stat("日线条数", o.bars), stat("股票数", o.stocks),
      stat("数据区间", o.startDate ? o.startDate + " ~ " + o.endDate : "-"),
      stat("数据版本", o.dataset ? o.dataset.id : "-"),
      stat("数据健康", HEALTH_NAMES[health.status] || health.status || "-"),
      stat("策略数", (o.strategies || []).length)
    ].join("");
    $("health-message").textContent = health.message || "";
    var stocks = o.stockRows || [];
    $("stocks").innerHTML = stocks.length ? stocks.map(function (s) {
      return "<tr><td>" + H.escapeHtml(s.code) + "</td><td>" + H.escapeHtml(s.name) + "</td><td class='num'>" +
          s.rows + "</td><td>" + H.escapeHtml(s.startDate) + "</td><td>" + H.escapeHtml(s.endDate) + "</td><td>" +
          H.escapeHtml(s.qualityStatus) + "</td></tr>";
    }).join("") : "<tr><td colspan='6' class='empty'>尚未导入日线</td></tr>";
    fillSelect("bt-code", stocks.map(function (s) { return {value: s.code, text: s.code + " " + s.name}; }));
  }

  function renderStrategies(list) {
    $("strategies").innerHTML = list.length ? list.map(function (s) {
      var mode = (s.dsl && s.dsl.mode) || "rule";
      return "<tr><td>" + H.escapeHtml(s.name) + "</td><td>" + H.escapeHtml(MODE_NAMES[mode] || mode) +
          "</td><td class='num'>v" + s.currentVersion + "</td></tr>";
    }).join("") : "<tr><td colspan='3' class='empty'>暂无策略</td></tr>";
    fillSelect("bt-strategy", list.map(function (s) { return {value: s.id, text: s.name}; }));
  }

  function fillSelect(id, options) {
    var select = $(id), kept = select.value;
    select.innerHTML = options.map(function (o) {
      return "<option value='" + H.escapeHtml(o.value) + "'>" + H.escapeHtml(o.text) + "</option>";
    }).join("");
    if (options.some(function (o) { return o.value === kept; })) select.value = kept;
  }

  function reload() {
    // The overview and the strategy list are independent host calls: ask for both at once.
    return Promise.all([
      H.callJson("quant_get_overview").then(renderOverview),
      H.callJson("quant_list_strategies").then(function (a) { renderStrategies(a.strategies || []); })
    ]).catch(function (e) { $("stats").innerHTML = stat("读取失败", e.message); });
  }

  function drawBacktest(result) {
    var b = result.benchmark || {};
    $("bt-metrics").innerHTML = [
      stat("总收益", H.formatNumber(result.totalReturnPct) + "%"),
      stat("基准收益", H.formatNumber(result.benchmarkReturnPct) + "%"),
      stat("超额收益", H.formatNumber(result.excessReturnPct) + "%"),
      stat("最大回撤", H.formatNumber(result.maxDrawdownPct) + "%"),
      stat("夏普", H.formatNumber(result.sharpe)),
      stat("交易次数", result.tradeCount)
    ].join("");
    var curve = result.equityCurve || [], bench = b.equityCurve || [];
    if (!window.echarts) { setStatus("bt-status", "图表库未安装，无法绘制净值曲线", true); return; }
    chart = chart || window.echarts.init($("bt-chart"));
    chart.setOption({
      animation: false,
      tooltip: {trigger: "axis"},
      legend: {data: ["策略净值", b.name || "买入持有"]},
      grid: {left: 60, right: 20, top: 36, bottom: 30},
      xAxis: {type: "category", data: curve.map(function (p) { return p.date; })},
      yAxis: {type: "value", scale: true},
      series: [
        {name: "策略净值", type: "line", showSymbol: false, data: curve.map(function (p) { return p.equity; })},
        {name: b.name || "买入持有", type: "line", showSymbol: false,
         data: alignByDate(curve, bench)}
      ]
    }, true);
  }

  // The benchmark's equity on the strategy curve's dates (null where it has none).
  function alignByDate(curve, bench) {
    var byDate = {};
    bench.forEach(function (p) { byDate[p.date] = p.equity; });
    return curve.map(function (p) { return p.date in byDate ? byDate[p.date] : null; });
  }

  function runBacktest() {
    var strategy = $("bt-strategy").value, code = $("bt-code").value;
    if (!strategy || !code) { setStatus("bt-status", "请先导入日线并选择策略", true); return Promise.resolve(); }
    $("bt-run").disabled = true;
    setStatus("bt-status", "回测中…");
    return H.callJson("quant_run_stock_backtest", strategy, code, "{}").then(function (result) {
      if (!result.ok) throw new Error(result.error || "回测失败");
      setStatus("bt-status", result.startDate + " ~ " + result.endDate + "，运行 " + (result.runId || ""));
      drawBacktest(result);
    }).catch(function (e) {
      setStatus("bt-status", "回测失败: " + e.message, true);
    }).then(function () { $("bt-run").disabled = false; });
  }

  function importCsv() {
    var file = $("csv-file").files[0], code = $("csv-code").value.trim();
    if (!code || !file) { setStatus("csv-status", "请填写股票代码并选择 CSV 文件", true); return; }
    $("csv-import").disabled = true;
    file.text().then(function (text) {
      var bars = window.parseCsvBars(text);
      return H.callJson("quant_import_stock_bars", code, $("csv-name").value.trim(),
                        JSON.stringify(bars), "desktop-csv", "qfq");
    }).then(function (answer) {
      setStatus("csv-status", "已导入 " + answer.importedRows + " 行，无效 " + answer.invalidRows +
                " 行，数据版本 " + answer.datasetVersion);
      if (answer.overview) renderOverview(answer.overview);
    }).catch(function (e) {
      setStatus("csv-status", "导入失败: " + e.message, true);
    }).then(function () { $("csv-import").disabled = false; });
  }

  // "#backtest/<strategy id>/<code>": select both and run.
  function backtestFromAddress() {
    var parts = decodeURIComponent(location.hash.replace(/^#/, "")).split("/");
    if (parts[0] !== "backtest" || parts.length !== 3) return Promise.resolve();
    $("bt-strategy").value = parts[1];
    $("bt-code").value = parts[2];
    return runBacktest();
  }

  $("reload").addEventListener("click", reload);
  $("bt-run").addEventListener("click", runBacktest);
  $("csv-import").addEventListener("click", importCsv);
  window.addEventListener("resize", function () { if (chart) chart.resize(); });
  H.showVersion($("version"));
  reload().then(backtestFromAddress).then(function () { H.announceReady("量化工作台已就绪"); });
})();
