// The bridge from page scripts to the host object: each script message {method, args} runs as one
// host call on the worker pool, and its answer returns to the main thread before it reaches the page.
#pragma once
#include <cstddef>
#include <string>

#include "api/quorvane_api.h"
#include "desktop/worker_pool.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace quorvane::desktop {

// A host call as a page sends it, read from the message's JSON text. Throws Error when
// the message is not an object with a text "method" and an array (or absent) "args".
struct HostCall {
  std::string method;
  Json args;  // an array
};
HostCall read_host_call(std::string_view message_json);

class HostBridge {
 public:
  // host must outlive the bridge.
  HostBridge(const api::QuorvaneAPI& host, std::size_t threads);

  // Adds the host object script at document start and the message handler of host calls.
  // REQUIRES: called on the main thread, once.
  void attach(WebKitUserContentManager* manager);

 private:
  const api::QuorvaneAPI& host_;
  WorkerPool pool_;  // last member: its threads are joined before host_ goes away
};

}  // namespace quorvane::desktop
