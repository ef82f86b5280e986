// The bridge from page scripts to the host object: each script message {method, args} runs as one
// host call on the worker pool, and its answer returns to the main thread before it reaches the page.
// A message that carries a callId also reports the call's progress to the page and can be
// cancelled by a message to the cancel handler naming that id.
#pragma once
#include <cstddef>
#include <string>

#include <memory>

#include "api/quorvane_api.h"
#include "desktop/worker_pool.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace quorvane::desktop {

// A host call as a page sends it, read from the message's JSON text. Throws Error when
// the message is not an object with a text "method" and an array (or absent) "args", or when its
// "callId" is present but not a text of 1 to kMaxCallIdLength letters, digits, '-' or '_'.
struct HostCall {
  std::string method;
  Json args;            // an array
  std::string call_id;  // empty: no progress, no cancellation
};
inline constexpr std::size_t kMaxCallIdLength = 64;
HostCall read_host_call(std::string_view message_json);

class HostBridge {
 public:
  // host must outlive the bridge.
  HostBridge(const api::QuorvaneAPI& host, std::size_t threads);

  // Adds the host object script at document start and the message handlers of host calls and
  // of cancellations. REQUIRES: called on the main thread, once.
  void attach(WebKitUserContentManager* manager);
  // The web view that receives progress reports. REQUIRES: main thread, after attach().
  void report_progress_to(WebKitWebView* view);

  // What the message handlers share; defined in the bridge's source.
  struct Handlers;

 private:
  const api::QuorvaneAPI& host_;
  Handlers* handlers_ = nullptr;  // owned by the manager's signal handlers
  WorkerPool pool_;  // last member: its threads are joined before host_ goes away
};

}  // namespace quorvane::desktop
