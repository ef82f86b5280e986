#include "desktop/file_dialog.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "common/json_reading.h"
#include "common/log.h"
#include "common/text.h"

namespace quorvane::desktop {

namespace {

namespace fs = std::filesystem;

struct DialogHandler {
  GtkWidget* window;
  std::shared_ptr<api::ChosenFiles> chosen;
  ScriptedFileChoice scripted;
  bool open = false;  // one dialog at a time
};

// One open dialog: owns its reply until the user answers.
struct OpenDialog {
  DialogHandler* handler;
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bool folder;
};

void reply_text(WebKitScriptMessageReply* reply, JSCContext* context, const std::optional<std::string>& text) {
  JSCValue* value = text ? jsc_value_new_string(context, text->c_str()) : jsc_value_new_null(context);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

std::string choice_log_line(const api::ChosenPaths& chosen) {
  const std::string first = chosen.paths.front().string();
  return chosen.folder ? "已选择文件夹: " + first
                       : "已选择文件: " + std::to_string(chosen.paths.size()) + " 个，首个 " + first;
}

std::optional<std::string> answer_for(DialogHandler& handler, std::optional<api::ChosenPaths> chosen) {
  if (!chosen || chosen->paths.empty()) return std::nullopt;
  const std::string token = handler.chosen->remember(*chosen);
  log::info(choice_log_line(*chosen));
  return dump_json(file_choice_answer(token, *chosen));
}

std::vector<fs::path> picked_paths(GtkFileChooser* chooser) {
  std::vector<fs::path> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* item = files; item != nullptr; item = item->next) {
    gchar* path = g_file_get_path(G_FILE(item->data));
    if (path != nullptr) paths.emplace_back(path);
    g_free(path);
  }
  g_slist_free_full(files, g_object_unref);
  return paths;
}

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<OpenDialog> open(static_cast<OpenDialog*>(data));
  std::optional<api::ChosenPaths> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    chosen = api::ChosenPaths{picked_paths(GTK_FILE_CHOOSER(dialog)), open->folder};
  }
  reply_text(open->reply, open->context, answer_for(*open->handler, std::move(chosen)));
  open->handler->open = false;
  webkit_script_message_reply_unref(open->reply);
  g_object_unref(open->context);
  g_object_unref(dialog);
}

void add_bar_file_filters(GtkFileChooser* chooser) {
  GtkFileFilter* bars = gtk_file_filter_new();
  gtk_file_filter_set_name(bars, "日线文件 (*.csv, *.txt)");
  for (const char* pattern : {"*.csv", "*.CSV", "*.txt", "*.TXT"}) gtk_file_filter_add_pattern(bars, pattern);
  gtk_file_chooser_add_filter(chooser, bars);
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "所有文件");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(chooser, all);
}

void show_dialog(DialogHandler& handler, const FileDialogRequest& request,
                 WebKitScriptMessageReply* reply, JSCContext* context) {
  const std::string title = !request.title.empty() ? request.title
                            : request.folder      ? "选择日线文件夹"
                                                  : "选择日线文件";
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), GTK_WINDOW(handler.window),
      request.folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "选择", "取消");
  if (!request.folder) {
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
    add_bar_file_filters(GTK_FILE_CHOOSER(dialog));
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* open = new OpenDialog{&handler, webkit_script_message_reply_ref(reply),
                              JSC_CONTEXT(g_object_ref(context)), request.folder};
  handler.open = true;
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), open);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

gboolean on_dialog_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto& handler = *static_cast<DialogHandler*>(data);
  JSCContext* context = jsc_value_get_context(message);
  char* text = jsc_value_to_json(message, 0);
  Json parsed;
  try {
    parsed = parse_json(text != nullptr ? text : "null");
  } catch (const std::exception&) {
    parsed = nullptr;
  }
  g_free(text);
  const FileDialogRequest request = read_file_dialog_request(parsed);
  if (handler.open) {
    webkit_script_message_reply_return_error_message(reply, "文件对话框已打开");
    return TRUE;
  }
  if (handler.scripted) {
    if (auto scripted = handler.scripted(request)) {
      reply_text(reply, context, answer_for(handler, std::move(scripted)));
      return TRUE;
    }
  }
  show_dialog(handler, request, reply, context);
  return TRUE;
}

}  // namespace

FileDialogRequest read_file_dialog_request(const Json& message) {
  FileDialogRequest request;
  const Json& folder = member_or_null(message, "folder");
  request.folder = folder.is_boolean() && folder.get<bool>();
  const Json& title = member_or_null(message, "title");
  if (title.is_string()) request.title = utf8_cut(title.get<std::string>(), kMaxTitleLength);
  return request;
}

Json file_choice_answer(const std::string& token, const api::ChosenPaths& chosen) {
  Json names = Json::array();
  for (const fs::path& path : chosen.paths) names.push_back(path.filename().string());
  Json answer = Json::object();
  answer["token"] = token;
  answer["names"] = std::move(names);
  answer["folder"] = chosen.folder;
  return answer;
}

void attach_file_dialog(WebKitUserContentManager* manager, GtkWidget* window,
                        std::shared_ptr<api::ChosenFiles> chosen, ScriptedFileChoice scripted) {
  auto* handler = new DialogHandler{window, std::move(chosen), std::move(scripted)};
  const std::string signal = std::string("script-message-with-reply-received::") + kFileDialogMessageHandler;
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_dialog_message), handler,
                        [](gpointer d, GClosure*) { delete static_cast<DialogHandler*>(d); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kFileDialogMessageHandler,
                                                                         nullptr);
}

}  // namespace quorvane::desktop
