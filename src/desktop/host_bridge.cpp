#include "desktop/host_bridge.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <utility>

#include "common/json_reading.h"
#include "desktop/page_scripts.h"

namespace quorvane::desktop {

namespace {

// One call between the page and the host. Owned by the worker while the operation runs, then by
// the main-thread callback that answers the page.
struct PendingCall {
  WebKitScriptMessageReply* reply = nullptr;  // referenced
  JSCContext* context = nullptr;              // referenced: the message's own context
  HostCall call;
  api::Answer answer;
  std::string error;  // non-empty: reject the page's promise with this message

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
    pending->answer = host.call(pending->call.method, std::move(pending->call.args));
  } catch (const std::exception& e) {
    pending->error = e.what();
  }
  g_idle_add(deliver_answer, pending);
}

struct MessageHandlerData {
  const api::QuorvaneAPI* host;
  WorkerPool* pool;
};

gboolean on_host_message(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer data) {
  const auto* handler = static_cast<const MessageHandlerData*>(data);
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
  if (!pending->error.empty()) {
    g_idle_add(deliver_answer, pending.release());
    return TRUE;
  }
  PendingCall* raw = pending.release();
  const api::QuorvaneAPI* host = handler->host;
  handler->pool->submit([host, raw] { run_call(*host, raw); });
  return TRUE;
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
  return HostCall{method.get<std::string>(), std::move(args)};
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

  auto* data = new MessageHandlerData{&host_, &pool_};
  const std::string signal = std::string("script-message-with-reply-received::") + kHostMessageHandler;
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_host_message), data,
                        [](gpointer d, GClosure*) { delete static_cast<MessageHandlerData*>(d); },
                        GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, kHostMessageHandler, nullptr);
}

}  // namespace quorvane::desktop
