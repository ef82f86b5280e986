#include "desktop/call_progress.h"

#include <webkit2/webkit2.h>

#include <utility>

#include "common/json.h"

namespace quorvane::desktop {

struct ViewHandle::Ref {
  GWeakRef weak;
};

namespace {

struct PostedScript {
  std::shared_ptr<ViewHandle> handle;
  std::string script;
};

}  // namespace

std::string progress_event_script(const std::string& call_id, const Progress& progress) {
  Json detail = Json::object();
  detail["callId"] = call_id;
  detail["stage"] = progress.stage;
  detail["done"] = progress.done;
  detail["total"] = progress.total;
  return std::string("window.dispatchEvent(new CustomEvent(") + Json(kProgressEventName).dump() +
         ", {detail: " + dump_json(detail, JsonStyle{.ensure_ascii = true}) + "}));";
}

ViewHandle::ViewHandle(WebKitWebView* view) : ref_(std::make_unique<Ref>()) {
  g_weak_ref_init(&ref_->weak, view);
}

ViewHandle::~ViewHandle() { g_weak_ref_clear(&ref_->weak); }

void ViewHandle::post_script(const std::shared_ptr<ViewHandle>& handle, std::string script) {
  auto* posted = new PostedScript{handle, std::move(script)};
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<PostedScript> posted(static_cast<PostedScript*>(data));
        gpointer view = g_weak_ref_get(&posted->handle->ref_->weak);
        if (view == nullptr) return G_SOURCE_REMOVE;
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), posted->script.c_str(), -1,
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
        g_object_unref(view);
        return G_SOURCE_REMOVE;
      },
      posted);
}

RunControl::Sink progress_sink(std::shared_ptr<ViewHandle> view, std::string call_id) {
  // RunControl calls its sink one report at a time, so the time of the last post needs no lock.
  auto last = std::make_shared<std::chrono::steady_clock::time_point>();
  return [view = std::move(view), call_id = std::move(call_id), last](const Progress& progress) {
    const auto now = std::chrono::steady_clock::now();
    const bool final_report = progress.total > 0 && progress.done >= progress.total;
    if (!final_report && now - *last < kProgressInterval) return;
    *last = now;
    ViewHandle::post_script(view, progress_event_script(call_id, progress));
  };
}

}  // namespace quorvane::desktop
