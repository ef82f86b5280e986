// Progress of a running host call, carried to the page that made it: reports are thinned to a
// few per second and posted to the main thread, which dispatches them in the page as the event
// "quorvanecallprogress" with {callId, stage, done, total}.
#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "common/run_control.h"

typedef struct _WebKitWebView WebKitWebView;

namespace quorvane::desktop {

inline constexpr const char* kProgressEventName = "quorvanecallprogress";
// Reports closer together than this are dropped, except the last one of a run (done == total).
inline constexpr std::chrono::milliseconds kProgressInterval{100};

// The script that dispatches one report in the page. The call id and stage are written as JSON
// strings, so no text of theirs can break out of the script.
std::string progress_event_script(const std::string& call_id, const Progress& progress);

// A weak handle on the window's web view, safe to hand to any thread: posts made after the view
// is gone are dropped.
class ViewHandle {
 public:
  // REQUIRES: main thread.
  explicit ViewHandle(WebKitWebView* view);
  ~ViewHandle();
  ViewHandle(const ViewHandle&) = delete;
  ViewHandle& operator=(const ViewHandle&) = delete;

  // Runs script in the page on the main thread. Thread-safe.
  static void post_script(const std::shared_ptr<ViewHandle>& handle, std::string script);

 private:
  struct Ref;
  std::unique_ptr<Ref> ref_;
};

// A sink for RunControl that posts the call's reports to the page through view.
RunControl::Sink progress_sink(std::shared_ptr<ViewHandle> view, std::string call_id);

}  // namespace quorvane::desktop
