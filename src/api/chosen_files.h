// Paths the user picked in the desktop's own file dialog. Pages never see or send a path: the
// dialog's answer is a random token, and only operations given such a token read the files
// behind it. A page script therefore cannot make the host read a path the user did not choose.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/mutex.h"

namespace quorvane::api {

// What the dialog picked: files, or one folder standing for the regular files directly in it.
struct ChosenPaths {
  std::vector<std::filesystem::path> paths;
  bool folder = false;
};

class ChosenFiles {
 public:
  // Keeps the choice and answers its token. Thread-safe.
  std::string remember(ChosenPaths chosen);
  // The choice of token; nullopt for a token this run never gave out. Thread-safe.
  std::optional<ChosenPaths> find(std::string_view token) const;

 private:
  // Bounds what a long session keeps: the oldest choices are forgotten first.
  static constexpr std::size_t kMaxChoices = 64;

  mutable Mutex mutex_;
  std::map<std::string, ChosenPaths, std::less<>> choices_ GUARDED_BY(mutex_);
  std::vector<std::string> order_ GUARDED_BY(mutex_);  // oldest first
};

}  // namespace quorvane::api
