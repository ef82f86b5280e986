// The desktop's own file dialog for pages: a page asks for files or a folder, the user picks
// them, and the page receives a token and the picked names, never a path it could choose itself.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/chosen_files.h"
#include "common/json.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _GtkWidget GtkWidget;

namespace quorvane::desktop {

// Name of the script-message handler (with reply) that opens the dialog:
// {folder: bool, title: text} -> JSON text {token, names, folder}, or null when the user cancels.
inline constexpr const char* kFileDialogMessageHandler = "quorvaneFiles";

// What a page asked for, read from its message; anything unreadable asks for files.
struct FileDialogRequest {
  bool folder = false;
  std::string title;  // at most kMaxTitleLength characters; empty: a default title
};
inline constexpr std::size_t kMaxTitleLength = 80;
FileDialogRequest read_file_dialog_request(const Json& message);

// The answer a page receives for a choice: its token and the last path component of each path.
Json file_choice_answer(const std::string& token, const api::ChosenPaths& chosen);

// Answers the dialog without showing it (automation runs); nullopt: show the real dialog.
using ScriptedFileChoice = std::function<std::optional<api::ChosenPaths>(const FileDialogRequest&)>;

// Registers the handler on manager; choices are remembered in chosen. window is the dialog's
// parent. REQUIRES: main thread; window outlives the manager's handler.
void attach_file_dialog(WebKitUserContentManager* manager, GtkWidget* window,
                        std::shared_ptr<api::ChosenFiles> chosen, ScriptedFileChoice scripted);

}  // namespace quorvane::desktop
