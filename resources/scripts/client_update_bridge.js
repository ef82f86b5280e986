// The update banner, injected into every prepared page: asks the host whether a newer release
// exists and offers to open the official download address or to ignore that version.
(function () {
  "use strict";
  if (window.__quorvaneUpdateBridgeLoaded) return;
  window.__quorvaneUpdateBridgeLoaded = true;

  var STYLE_ID = "quorvane-update-banner-style";
  var BANNER_ID = "quorvane-update-banner";
  var state = { done: false, busy: false };

  // The desktop shell's host object (window.QuorvaneAPI) and its ready event
  // ("quorvaneapiready") are defined by the window that injects this script.
  function host() {
    return window.QuorvaneAPI || null;
  }

  function parseAnswer(answer) {
    if (typeof answer === "string") return answer ? JSON.parse(answer) : {};
    return answer || {};
  }

  function notify(message, type) {
    if (typeof window.showToast === "function") {
      window.showToast(message, type, type === "error" ? 6200 : 4200);
    } else {
      console.log("[UPDATE]", message);
    }
  }

  function removeBanner() {
    var old = document.getElementById(BANNER_ID);
    if (old && old.parentNode) old.parentNode.removeChild(old);
  }

  function addStyle() {
    if (document.getElementById(STYLE_ID)) return;
    var style = document.createElement("style");
    style.id = STYLE_ID;
    style.textContent = [
      "#" + BANNER_ID + "{position:fixed;top:18px;right:18px;z-index:2147483647;",
      "width:390px;max-width:calc(100vw - 28px);box-sizing:border-box;background:#fff;",
      "border:1px solid #bfdbfe;border-radius:8px;box-shadow:0 12px 32px rgba(15,23,42,.18);",
      "padding:16px;font-family:inherit;color:#0f172a}",
      ".quorvane-update-title{font-weight:700;font-size:15px;margin:0 0 6px}",
      ".quorvane-update-desc{font-size:12px;color:#64748b;margin:0 0 8px;line-height:1.5}",
      ".quorvane-update-notes{margin:0 0 10px;padding:0;list-style:none;font-size:12px}",
      ".quorvane-update-notes li{position:relative;padding-left:12px;margin:2px 0}",
      ".quorvane-update-notes li:before{content:'';position:absolute;left:2px;top:7px;",
      "width:5px;height:5px;border-radius:50%;background:#3b82f6}",
      ".quorvane-update-actions{display:flex;justify-content:flex-end;gap:8px}",
      ".quorvane-update-button{min-height:34px;border-radius:8px;border:1px solid #cbd5e1;",
      "background:#fff;padding:0 14px;cursor:pointer;font-size:13px}",
      ".quorvane-update-primary{background:#2563eb;border-color:#2563eb;color:#fff}",
      ".quorvane-update-primary:hover{background:#1d4ed8}",
      ".quorvane-update-button:disabled{opacity:.55;cursor:default}",
      "@media (max-width:560px){#" + BANNER_ID + "{left:14px;right:14px;width:auto;max-width:none}",
      ".quorvane-update-actions .quorvane-update-button{flex:1}}"
    ].join("");
    document.head.appendChild(style);
  }

  function button(text, className, onClick) {
    var b = document.createElement("button");
    b.type = "button";
    b.className = "quorvane-update-button" + (className ? " " + className : "");
    b.textContent = text;
    b.addEventListener("click", function () { onClick(b); });
    return b;
  }

  function openDownload(info, b) {
    var api = host();
    b.disabled = true;
    Promise.resolve(api && api.open_update_download ? api.open_update_download(info.downloadUrl || "") : "{}")
      .then(function (answer) {
        var result = parseAnswer(answer);
        if (result.ok === true) {
          notify("已打开官方下载地址，请运行安装向导完成升级。", "success");
          removeBanner();
        } else {
          notify(result.error || "无法打开更新下载地址。", "error");
          b.disabled = false;
        }
      })
      .catch(function (error) {
        notify(error && error.message ? error.message : String(error), "error");
        b.disabled = false;
      });
  }

  function ignoreVersion(info) {
    var api = host();
    if (!api || !api.ignore_update_version) {
      removeBanner();
      return;
    }
    Promise.resolve(api.ignore_update_version(info.latestVersion))
      .then(function () { notify("已忽略当前版本更新。", "info"); })
      .catch(function () {})
      .then(removeBanner);
  }

  function showBanner(info) {
    if (!info.updateAvailable || !info.latestVersion) return;
    addStyle();
    removeBanner();
    var section = document.createElement("section");
    section.id = BANNER_ID;
    section.setAttribute("role", "status");
    var title = document.createElement("div");
    title.className = "quorvane-update-title";
    title.textContent = "发现新版本 v" + info.latestVersion;
    var desc = document.createElement("div");
    desc.className = "quorvane-update-desc";
    desc.textContent = info.required
      ? "当前版本需要升级后继续使用，请下载官方安装器覆盖安装。"
      : "建议升级到最新版，覆盖安装会保留本地数据。";
    section.appendChild(title);
    section.appendChild(desc);
    if (Array.isArray(info.notes) && info.notes.length) {
      var list = document.createElement("ul");
      list.className = "quorvane-update-notes";
      info.notes.slice(0, 3).forEach(function (note) {
        var item = document.createElement("li");
        item.textContent = String(note);
        list.appendChild(item);
      });
      section.appendChild(list);
    }
    var actions = document.createElement("div");
    actions.className = "quorvane-update-actions";
    if (!info.required) {
      actions.appendChild(button("稍后", "", removeBanner));
      actions.appendChild(button("忽略此版本", "", function () { ignoreVersion(info); }));
    }
    actions.appendChild(button("立即更新", "quorvane-update-primary", function (b) { openDownload(info, b); }));
    section.appendChild(actions);
    document.body.appendChild(section);
  }

  function check(force) {
    var api = host();
    if (!api || !api.check_for_update || state.busy || (state.done && !force)) return;
    state.busy = true;
    Promise.resolve(api.check_for_update())
      .then(function (answer) {
        var info = parseAnswer(answer);
        state.done = true;
        if (info.ok && info.updateAvailable) showBanner(info);
      })
      .catch(function (error) {
        console.warn("[UPDATE] check failed:", error && error.message ? error.message : error);
      })
      .then(function () { state.busy = false; });
  }

  window.checkQuorvaneUpdate = function () { check(true); };
  window.addEventListener("quorvaneapiready", function () { setTimeout(function () { check(false); }, 1800); });
  document.addEventListener("DOMContentLoaded", function () { setTimeout(function () { check(false); }, 2400); });
})();
