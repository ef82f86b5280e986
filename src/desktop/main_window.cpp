/*
 * Builds the web view and its window from one call and turns a failure into the browser fallback.
 * run_window prepares the pages, then hands them to create_and_run, which wires context, message
 * handlers, view and window in that order and blocks in gtk_main. Signal handlers do the rest: a
 * closing page destroys the window, which quits the loop, and on_decide_policy judges navigations
 * against the start address. An exception from create_and_run goes to recover_from_window_failure.
 * The root path and start address are locals whose addresses the callbacks keep, so they have to
 * stay alive while the loop runs.
 */
#include "desktop/main_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include "app/app_identity.h"
#include "common/error.h"
#include "desktop/automation.h"
#include "common/log.h"
#include "app/log_setup.h"
#include "desktop/failure_report.h"
#include "desktop/file_dialog.h"
#include "desktop/host_bridge.h"
#include "desktop/page_preparation.h"
#include "desktop/page_scheme.h"
#include "desktop/page_scripts.h"

namespace quorvane::desktop {

namespace fs = std::filesystem;

namespace {

// The flags are a bit mask that can also carry bits such as G_LOG_FLAG_FATAL, so each level is
// tested with & and not with ==. The most severe match wins: a fatal warning still maps to
// warning, and a value with none of the tested bits falls through to debug.
log::Level glib_level(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return log::Level::error;
  if (flags & G_LOG_LEVEL_WARNING) return log::Level::warning;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return log::Level::info;
  return log::Level::debug;
}

// GLib, GTK and WebKit messages of this process go to the web view's logger of the process log.
GLogWriterOutput write_glib_record(GLogLevelFlags flags, const GLogField* fields, gsize count,
                                   gpointer) {
  // A structured record is a list of key and value fields in no promised order, so the loop
  // collects both texts first and joins them afterwards. A domain "Gtk" with the message "x" is
  // logged as "Gtk: x"; without a domain the message stands alone.
  std::string domain;
  std::string message;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    const auto* value = static_cast<const char*>(fields[i].value);
    if (value == nullptr) continue;
    // GLib marks a NUL-terminated value with a negative length. Any other length is an exact byte
    // count with no terminator promised, so the string must be built from that count.
    const std::string text = fields[i].length < 0 ? std::string(value)
                                                  : std::string(value, fields[i].length);
    if (key == "MESSAGE") message = text;
    if (key == "GLIB_DOMAIN") domain = text;
  }
  log::write_named(app::kWebViewLoggerName, glib_level(flags),
                   domain.empty() ? message : domain + ": " + message);
  return G_LOG_WRITER_HANDLED;
}

// GLib allows the writer function to be set only once per process. The static initializer keeps
// that rule however often this is called.
void route_glib_messages() {
  static const bool routed = [] {
    g_log_set_writer_func(write_glib_record, nullptr, nullptr);
    return true;
  }();
  (void)routed;
}

// Answers the page's drag message by handing the move to the window manager. The message content
// is ignored: the position comes from the pointer device in root window coordinates, which is what
// gtk_window_begin_move_drag expects. Without a seat or pointer the message does nothing.
void start_window_move(WebKitUserContentManager*, JSCValue*, gpointer window) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return;
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window), GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

// Only logs. Returning FALSE leaves the signal unhandled, so WebKit goes on with its own error
// page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  log::warning(fmt::format("页面加载失败: {} -> {}", uri ? uri : "", error ? error->message : ""));
  return FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  log::error(fmt::format("WebView 页面进程终止 (reason={})", static_cast<int>(reason)));
}

// rfind with position 0 can match only at the start, so it is a prefix test that doesn't search
// the rest of the text. A file or mailto address is not a web link and therefore never goes to the
// system browser from here.
bool is_web_link(std::string_view uri) {
  return uri.rfind("https://", 0) == 0 || uri.rfind("http://", 0) == 0;
}

// Keeps foreign content out of the web view (it would reach the host object); a web link the
// user follows opens in the system browser.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer start_address) {
  // Responses keep WebKit's default handling. The remaining types, navigation and new window, both
  // carry a WebKitNavigationPolicyDecision, which is what makes the cast below valid.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri != nullptr ? uri : "";
  if (is_own_page_address(target, static_cast<const std::string*>(start_address)->c_str())) {
    return FALSE;
  }
  // From here the view does not load the target, whatever the browser launch does. A clicked https
  // link opens outside; the same address requested by a script without a user gesture is only
  // logged, and so is a clicked link of another scheme.
  webkit_policy_decision_ignore(decision);
  if (webkit_navigation_action_is_user_gesture(action) && is_web_link(target)) {
    std::string reason;
    if (!open_in_system_browser(std::string(target), &reason)) {
      log::warning("无法打开系统浏览器: " + reason);
    }
  } else {
    log::warning(fmt::format("已阻止页面加载外部内容: {}", target));
  }
  // TRUE tells WebKit that the decision has been made here; FALSE would let the default handler
  // decide as well.
  return TRUE;
}

// The page's own window.close() closes the window.
void on_view_close(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

// The context, content manager and automation flag are construct-only properties, so they have to
// be passed to g_object_new and cannot be set on a finished view. The view takes its own reference
// to the settings, which is why the local one is dropped. Automation mode must already be entered
// when this runs.
WebKitWebView* create_web_view(WebKitWebContext* context, WebKitUserContentManager* manager) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_javascript(settings, TRUE);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, "settings",
      settings, "is-controlled-by-automation", in_automation_mode() ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  return view;
}

// Both ways of closing meet in the "destroy" signal: the title bar destroys the window directly,
// and the page's close request does so through on_view_close. That signal calls gtk_main_quit,
// which lets gtk_main in create_and_run return.
GtkWidget* create_window(WebKitWebView* view) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), window_title().c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), kWindowWidth, kWindowHeight);
  GdkGeometry geometry{};
  geometry.min_width = kWindowMinWidth;
  geometry.min_height = kWindowMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), window);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  return window;
}

// The address the web view loads: the scheme for pages under the data directory, a file URI
// for a page outside it (the main page's source when the data directory is not writable).
std::string start_address(const fs::path& root, const fs::path& page) {
  if (auto address = page_address(root, page)) return *address;
  // g_filename_to_uri accepts only absolute paths, hence fs::absolute. It returns null on failure,
  // which becomes an empty address here, and its result belongs to the caller and is released with
  // g_free.
  gchar* uri = g_filename_to_uri(fs::absolute(page).c_str(), nullptr, nullptr);
  std::string text = uri != nullptr ? uri : "";
  g_free(uri);
  return text;
}

// Steps 9 and the normal end: creates the window, shows the start page and runs until it closes.
void create_and_run(const api::QuorvaneAPI& host, const WindowOptions& options,
                    const fs::path& root, const fs::path& start_page) {
  g_set_prgname("quorvane");  // the window's class, matched by the menu entry
  // gtk_init would end the process when there is no display. The checking form returns instead, so
  // the exception can reach run_window and start the browser fallback.
  if (!gtk_init_check(nullptr, nullptr)) {
    throw Error(ErrorKind::kIo, "无法连接图形显示（DISPLAY 未设置或不可用）");
  }
  route_glib_messages();
  gtk_window_set_default_icon_name("quorvane");
  // Lives on this stack frame, so it remains valid for the whole of gtk_main below. Its attach has
  // to come before the page loads, and report_progress_to has to wait until the view exists.
  HostBridge bridge(host, options.call_threads);
  WebKitWebContext* context = webkit_web_context_new();
  register_page_scheme(context, root);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  bridge.attach(manager);
  WebKitWebView* view = create_web_view(context, manager);
  if (in_automation_mode()) accept_automation_sessions(context, view);
  GtkWidget* window = create_window(view);
  bridge.report_progress_to(view);
  attach_file_dialog(manager, window, host.context().chosen_files, options.scripted_file_choice);
  // The signal is connected before the handler is registered, so no message can arrive while
  // nobody listens. The detail after "::" must equal the registered handler name.
  g_signal_connect(manager, (std::string("script-message-received::") + kDragMessageHandler).c_str(),
                   G_CALLBACK(start_window_move), window);
  webkit_user_content_manager_register_script_message_handler(manager, kDragMessageHandler);
  // The view holds its own references to the manager and the context, so the creating references
  // can go.
  g_object_unref(manager);
  g_object_unref(context);

  // on_decide_policy keeps a pointer to this string, so it must outlive the event loop. The
  // handler is connected before the load because the first navigation is judged too; a file URI
  // start page passes only by being equal to this text.
  const std::string address = start_address(root, start_page);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy),
                   const_cast<std::string*>(&address));
  log::info("窗口创建成功，启动 WebView...");
  webkit_web_view_load_uri(view, address.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  log::info("应用正常退出");
}

// These functions report the library loaded at run time, which can differ from the version in the
// headers used for the build.
std::string webkit_version() {
  return fmt::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                     webkit_get_micro_version());
}

}  // namespace

// Writes *error only on failure and accepts a null pointer for it. GLib hands over ownership of
// the GError, so it is freed after its message has been copied.
bool open_in_system_browser(const std::string& uri, std::string* error) {
  GError* failure = nullptr;
  const gboolean opened = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &failure);
  if (!opened && error != nullptr) *error = failure != nullptr ? failure->message : "unknown error";
  if (failure != nullptr) g_error_free(failure);
  return opened;
}

std::string window_title() {
  return fmt::format("{} v{} · 行业轮动 · 个股三维 · 资金研判", app::kAppDisplayName,
                     app::kAppVersion);
}

// The benign check comes first and returns early, so an error raised while the view shuts down
// does not open a browser after the user has closed the window. The opener is a parameter, so a
// caller can replace the real launch.
void recover_from_window_failure(const std::exception& failure, const fs::path& start_page,
                                 const BrowserOpener& open_in_browser) {
  if (app::is_benign_webview_shutdown_error_text(describe_failure(failure))) {
    log::info("WebView 已关闭，忽略退出期回调异常");
    return;
  }
  log_failure("窗口创建或运行失败: ", failure);
  log::info("尝试回退：使用系统浏览器打开");
  gchar* uri = g_filename_to_uri(fs::absolute(start_page).c_str(), nullptr, nullptr);
  std::string reason;
  const bool opened = uri != nullptr && open_in_browser(uri, &reason);
  g_free(uri);
  if (opened) {
    log::info("已打开系统浏览器");
  } else {
    log::warning("无法打开系统浏览器: " + reason);
  }
}

int run_window(const api::QuorvaneAPI& host, const WindowOptions& options) {
  log::info("WebView 组件可用: WebKitGTK " + webkit_version());
  std::error_code ec;
  // Resolved once, with symbolic links followed; the tail of the path need not exist yet. The same
  // value serves as the copy destination, the root of the page scheme and the base for page
  // addresses.
  const fs::path root = fs::weakly_canonical(fs::absolute(host.context().paths.data_dir), ec);
  PagePreparation preparation{options.resource_dir, root, host.context().paths.log_file,
                              {js_logger_bridge(), options.update_banner_script}};
  // Done before the try block because the recovery below needs pages.start_page.
  PreparedPages pages = prepare_pages(preparation);
  if (!options.start_page_override.empty()) pages.start_page = root / options.start_page_override;
  // Has to precede create_and_run, which reads the mode when it constructs the view and again when
  // it accepts sessions.
  if (options.automation) enter_automation_mode();
  log::info("正在创建窗口...");
  try {
    create_and_run(host, options, root, pages.start_page);
  } catch (const std::exception& e) {
    recover_from_window_failure(e, pages.start_page, options.open_in_browser);
  }
  return 0;
}

}  // namespace quorvane::desktop
