#include "desktop/host_bridge.h"

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <utility>

#include "common/json_reading.h"
#include "desktop/call_progress.h"
#include "desktop/page_scripts.h"

namespace quorvane::desktop {

namespace {

// The calls with an id that are running, so that a page can cancel them. Main thread only.
class RunningCalls {
 public:
  bool add(const std::string& id, RunControl* control) { return running_.emplace(id, control).second; }
  void remove(const std::string& id, const RunControl* control) {
    const auto it = running_.find(id);
    if (it != running_.end() && it->second == control) running_.erase(it);
  }
  void cancel(const std::string& id) {
    const auto it = running_.find(id);
    if (it != running_.end()) it->second->cancel();
  }

 private:
  std::map<std::string, RunControl*> running_;
};

// One call between the page and the host. Owned by the worker while the operation runs, then by
// the main-thread callback that answers the page.
struct PendingCall {
  WebKitScriptMessageReply* reply = nullptr;  // referenced
  JSCContext* context = nullptr;              // referenced: the message's own context
  HostCall call;
  api::Answer answer;
  std::string error;  // non-empty: reject the page's promise with this message
  std::unique_ptr<RunControl> control;      // set for calls with an id
  std::shared_ptr<RunningCalls> running;    // where the control is registered

  ~PendingCall() {
    if (reply != nullptr) webkit_script_message_reply_unref(reply);
    if (context != nullptr) g_object_unref(context);
  }
};

JSCValue* answer_value(JSCContext* context, const api::Answer& answer) {
  switch (answer.kind) {
    case api::Answer::Kind::json_text:
    case api::Answer::Kind::plain_text: {
      GBytes* bytes = g_bytes_new(answer.text.data(), answer.text.size());
      JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
      g_bytes_unref(bytes);
      return value;
    }
    case api::Answer::Kind::boolean: return jsc_value_new_boolean(context, answer.flag);
    case api::Answer::Kind::none: break;
  }
  return jsc_value_new_null(context);
}

// Main thread: hands the answer (or the rejection) to the page.
gboolean deliver_answer(gpointer data) {
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  if (pending->control) pending->running->remove(pending->call.call_id, pending->control.get());
  if (!pending->error.empty()) {
    webkit_script_message_reply_return_error_message(pending->reply, pending->error.c_str());
    return G_SOURCE_REMOVE;
  }
  JSCValue* value = answer_value(pending->context, pending->answer);
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  return G_SOURCE_REMOVE;
}

// Worker thread: runs the operation. Operation failures are answers; only a call the host cannot
// bind (unknown method, bad arguments) rejects.
void run_call(const api::QuorvaneAPI& host, PendingCall* pending) {
  try {
    const RunControl& control = pending->control ? *pending->control : no_run_control();
    pending->answer = host.call(pending->call.method, std::move(pending->call.args), control);
  } catch (const std::exception& e) {
    pending->error = e.what();
  }
  g_idle_add(deliver_answer, pending);
}

}  // namespace

struct HostBridge::Handlers {
  const api::QuorvaneAPI* host;
  WorkerPool* pool;
  std::shared_ptr<RunningCalls> running = std::make_shared<RunningCalls>();
  std::shared_ptr<ViewHandle> view;  // null until the view exists: no progress reports
};

namespace {

// Main thread: gives a call with an id its control, registered for cancellation.
void give_control(HostBridge::Handlers& handlers, PendingCall& pending) {
  if (pending.call.call_id.empty()) return;
  RunControl::Sink sink;
  if (handlers.view) sink = progress_sink(handlers.view, pending.call.call_id);
  pending.control = std::make_unique<RunControl>(std::move(sink));
  pending.running = handlers.running;
  if (!pending.running->add(pending.call.call_id, pending.control.get())) {
    pending.control.reset();
    pending.error = "host call id is already running: " + pending.call.call_id;
  }
}

gboolean on_host_message(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer data) {
  auto* handler = static_cast<HostBridge::Handlers*>(data);
  auto pending = std::make_unique<PendingCall>();
  pending->reply = webkit_script_message_reply_ref(reply);
  pending->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  char* text = jsc_value_to_json(message, 0);
  try {
    pending->call = read_host_call(text != nullptr ? text : "null");
  } catch (const std::exception& e) {
    pending->error = e.what();
  }
  g_free(text);
  if (pending->error.empty()) give_control(*handler, *pending);
  if (!pending->error.empty()) {
    g_idle_add(deliver_answer, pending.release());
    return TRUE;
  }
  PendingCall* raw = pending.release();
  const api::QuorvaneAPI* host = handler->host;
  handler->pool->submit([host, raw] { run_call(*host, raw); });
  return TRUE;
}

// The plain (reply-less) message signal hands a WebKitJavascriptResult on WebKitGTK 4.1, not the
// JSCValue of the with-reply signal.
void on_cancel_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* handler = static_cast<HostBridge::Handlers*>(data);
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  if (message == nullptr || !jsc_value_is_string(message)) return;
  char* id = jsc_value_to_string(message);
  if (id != nullptr) handler->running->cancel(id);
  g_free(id);
}

bool is_call_id(const std::string& id) {
  if (id.empty() || id.size() > kMaxCallIdLength) return false;
  for (const char c : id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain && c != '-' && c != '_') return false;
  }
  return true;
}

}  // namespace

HostCall read_host_call(std::string_view message_json) {
  Json message;
  try {
    message = parse_json(message_json);
  } catch (const std::exception& e) {
    throw Error(std::string("host call is not JSON: ") + e.what());
  }
  const Json& method = member_or_null(message, "method");
  if (!method.is_string()) throw Error("host call needs a method name");
  Json args = member_or_null(message, "args");
  if (args.is_null()) args = Json::array();
  if (!args.is_array()) throw Error("host call arguments must be an array");
  const Json& call_id = member_or_null(message, "callId");
  std::string id;
  if (!call_id.is_null()) {
    if (!call_id.is_string() || !is_call_id(call_id.get<std::string>())) {
      throw Error("host call id must be 1 to 64 letters, digits, '-' or '_'");
    }
    id = call_id.get<std::string>();
  }
  return HostCall{method.get<std::string>(), std::move(args), std::move(id)};
}

HostBridge::HostBridge(const api::QuorvaneAPI& host, std::size_t threads)
    : host_(host), pool_(threads) {}

void HostBridge::attach(WebKitUserContentManager* manager) {
  const std::string source = host_object_script(api::operation_list());
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);

  handlers_ = new Handlers{&host_, &pool_, std::make_shared<RunningCalls>(), nullptr};
  const std::string signal = std::string("script-message-with-reply-received::") + kHostMessageHandler;
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_host_message), handlers_,
                        [](gpointer d, GClosure*) { delete static_cast<Handlers*>(d); },
                        GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, kHostMessageHandler, nullptr);
  const std::string cancel = std::string("script-message-received::") + kCancelMessageHandler;
  g_signal_connect(manager, cancel.c_str(), G_CALLBACK(on_cancel_message), handlers_);
  webkit_user_content_manager_register_script_message_handler(manager, kCancelMessageHandler);
}

void HostBridge::report_progress_to(WebKitWebView* view) {
  handlers_->view = std::make_shared<ViewHandle>(view);
}

}  // namespace quorvane::desktop
