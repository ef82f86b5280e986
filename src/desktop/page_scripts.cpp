#include "desktop/page_scripts.h"

#include "common/json.h"
#include "desktop/file_dialog.h"

namespace quorvane::desktop {

namespace {

// Everything of the host object but the list of method names.
constexpr const char* kHostObjectBody = R"JS(
  if (window.QuorvaneAPI) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var host = handlers && handlers[HOST_HANDLER];
  if (!host) return;
  var api = {};
  METHODS.forEach(function (method) {
    api[method] = function () {
      try {
        return Promise.resolve(host.postMessage({method: method, args: Array.prototype.slice.call(arguments)}));
      } catch (e) {
        return Promise.reject(e);
      }
    };
  });
  Object.defineProperty(window, "QuorvaneAPI", {value: Object.freeze(api), writable: false, configurable: false});
  var run = {
    call: function (method, callId, args) {
      try {
        return Promise.resolve(host.postMessage({method: method, callId: String(callId),
                                                 args: Array.prototype.slice.call(args || [])}));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    cancel: function (callId) {
      var cancel = handlers[CANCEL_HANDLER];
      if (cancel) cancel.postMessage(String(callId));
    },
    chooseFiles: function (options) {
      var files = handlers[FILES_HANDLER];
      if (!files) return Promise.reject(new Error("file dialog is not available"));
      var request = {folder: !!(options && options.folder), title: String((options && options.title) || "")};
      try {
        return Promise.resolve(files.postMessage(request)).then(function (text) {
          return text ? JSON.parse(text) : null;
        });
      } catch (e) {
        return Promise.reject(e);
      }
    }
  };
  Object.defineProperty(window, "QuorvaneRun", {value: Object.freeze(run), writable: false, configurable: false});
  var drag = handlers[DRAG_HANDLER];
  if (drag) {
    window.addEventListener("mousedown", function (event) {
      var target = event.target;
      if (event.button !== 0 || !target || !target.closest) return;
      if (!target.closest("[data-quorvane-drag]")) return;
      if (target.closest("a, button, input, select, textarea, [contenteditable]")) return;
      event.preventDefault();
      drag.postMessage(null);
    }, true);
  }
  function ready() { window.dispatchEvent(new Event(READY_EVENT)); }
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", ready, {once: true});
  } else {
    ready();
  }
)JS";

constexpr const char* kLoggerBridge = R"JS(<script>
(function () {
  var LIMIT = 500;
  function cut(text, limit) { return String(text).slice(0, limit); }
  function piece(value) {
    if (typeof value === "object") {
      try { return cut(JSON.stringify(value), LIMIT); } catch (e) { return cut(String(value), LIMIT); }
    }
    return cut(String(value), LIMIT);
  }
  function forward(level, args) {
    try {
      var api = window.QuorvaneAPI;
      if (!api || typeof api.js_log !== "function") return;
      var text = Array.prototype.map.call(args, piece).join(" ");
      var answer = api.js_log(level, text);
      if (answer && typeof answer.catch === "function") answer.catch(function () {});
    } catch (e) {}
  }
  var levels = {log: "INFO", info: "INFO", warn: "WARN", error: "ERROR"};
  Object.keys(levels).forEach(function (name) {
    var kept = console[name];
    console[name] = function () {
      forward(levels[name], arguments);
      if (typeof kept === "function") return kept.apply(console, arguments);
    };
  });
  window.addEventListener("error", function (event) {
    if (event.message === "Script error." && !event.filename && event.lineno === 0 &&
        event.colno === 0 && !event.error) return;
    console.error("UNCAUGHT:", event.message, "@", event.filename, ":", event.lineno, ":", event.colno);
    if (event.error && event.error.stack) console.error("STACK:", cut(event.error.stack, 1000));
  });
  window.addEventListener("unhandledrejection", function (event) {
    console.error("PROMISE REJECTION:", cut(String(event.reason), LIMIT));
  });
  console.log("JS日志桥接已就绪");
})();
</script>)JS";

void replace_all(std::string& text, std::string_view token, const std::string& value) {
  for (std::size_t at = text.find(token); at != std::string::npos;
       at = text.find(token, at + value.size())) {
    text.replace(at, token.size(), value);
  }
}

std::string js_string(const std::string& text) { return Json(text).dump(); }

}  // namespace

std::string host_object_script(const std::vector<api::Operation>& operations) {
  Json names = Json::array();
  for (const auto& operation : operations) names.push_back(operation.name);
  std::string body = kHostObjectBody;
  replace_all(body, "HOST_HANDLER", js_string(kHostMessageHandler));
  replace_all(body, "DRAG_HANDLER", js_string(kDragMessageHandler));
  replace_all(body, "CANCEL_HANDLER", js_string(kCancelMessageHandler));
  replace_all(body, "FILES_HANDLER", js_string(kFileDialogMessageHandler));
  replace_all(body, "READY_EVENT", js_string(kReadyEventName));
  replace_all(body, "METHODS", names.dump());
  return "(function () {" + body + "})();\n";
}

const std::string& js_logger_bridge() {
  static const std::string bridge = kLoggerBridge;
  return bridge;
}

}  // namespace quorvane::desktop
