// Daily bars from CSV text: a header naming date, open, high, low, close, volume, amount (and
// optionally change_pct, turnover) in any order, then one bar per line. Quoted fields may hold
// commas and doubled quotes. Cells stay text; the host's importer grades them.
(function () {
  "use strict";
  var REQUIRED = ["date", "open", "high", "low", "close", "volume", "amount"];
  var OPTIONAL = ["change_pct", "turnover"];

  function splitLine(line) {
    var cells = [], cell = "", quoted = false;
    for (var i = 0; i < line.length; i++) {
      var c = line[i];
      if (quoted) {
        if (c === '"' && line[i + 1] === '"') { cell += '"'; i++; }
        else if (c === '"') quoted = false;
        else cell += c;
      } else if (c === '"') quoted = true;
      else if (c === ",") { cells.push(cell); cell = ""; }
      else cell += c;
    }
    cells.push(cell);
    return cells.map(function (s) { return s.trim(); });
  }

  function parseCsvBars(text) {
    var lines = String(text).replace(/^\uFEFF/, "").split(/\r?\n/).filter(function (l) { return l.trim(); });
    if (!lines.length) throw new Error("CSV 文件为空");
    var header = splitLine(lines[0]).map(function (h) { return h.toLowerCase(); });
    var missing = REQUIRED.filter(function (name) { return header.indexOf(name) < 0; });
    if (missing.length) throw new Error("CSV 表头缺少: " + missing.join(", "));
    var columns = REQUIRED.concat(OPTIONAL).filter(function (n) { return header.indexOf(n) >= 0; });
    return lines.slice(1).map(function (line) {
      var cells = splitLine(line), bar = {};
      columns.forEach(function (name) {
        var value = cells[header.indexOf(name)];
        if (value !== undefined && value !== "") bar[name] = value;
      });
      return bar;
    });
  }

  window.parseCsvBars = parseCsvBars;
})();
