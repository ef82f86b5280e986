// The scripts the window puts into every page: the host object with its ready event (added at
// document start) and the console log bridge (injected into each prepared page's head).
#pragma once
#include <string>
#include <vector>

#include "api/operation.h"

namespace quorvane::desktop {

// Name of the script-message handler that carries host calls: {id, method, args} -> Promise.
inline constexpr const char* kHostMessageHandler = "quorvaneHost";
// Name of the script-message handler that cancels a running host call: the message is its callId.
inline constexpr const char* kCancelMessageHandler = "quorvaneCancel";
// Name of the script-message handler that starts a window move (drag by content).
inline constexpr const char* kDragMessageHandler = "quorvaneDrag";

// Event dispatched on window once window.QuorvaneAPI exists and the document has been parsed.
// Pages wait for it before their first host call:
//   window.addEventListener("quorvaneapiready", start);  // or call start() if QuorvaneAPI is set
inline constexpr const char* kReadyEventName = "quorvaneapiready";

// Defines window.QuorvaneAPI (frozen) with one method per operation, in table order. Each takes
// the operation's positional arguments and returns a Promise of its answer: a string for JSON and
// plain-text answers, a boolean, or null. An unknown operation or unbindable arguments reject.
// Beside it defines window.QuorvaneRun (frozen): call(method, callId, args) runs an operation whose
// progress arrives as "quorvanecallprogress" events and which cancel(callId) stops, and
// chooseFiles({folder, title}) opens the desktop's file dialog and resolves to {token, names,
// folder} or null. Also dispatches the ready event and starts a window move on mouse-down inside
// elements marked with the attribute data-quorvane-drag.
std::string host_object_script(const std::vector<api::Operation>& operations);

// The update banner, a complete <script> element: asks the host for a newer release once the
// page is ready and offers its download or to ignore it.
const std::string& update_banner_script();

// The console log bridge, a complete <script> element: forwards console.log/info/warn/error,
// uncaught errors and unhandled rejections to QuorvaneAPI.js_log, then logs "JS日志桥接已就绪".
const std::string& js_logger_bridge();

}  // namespace quorvane::desktop
