// Starting programs without a shell; shared by the child processes and the desktop opener.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quorvane::platform {

struct SpawnStreams {
  int in = -1;   // -1: /dev/null
  int out = -1;
  int err = -1;
  std::filesystem::path working_dir;
  bool own_process_group = false;  // the child leads a new process group
};

// Starts argv (looked up on PATH) with the given standard streams and environment (ours when
// nullptr). Answers the pid; the caller reaps it. Throws SpawnError when it cannot start.
int spawn_detached(const std::vector<std::string>& argv, std::vector<std::string>* environment,
                   const SpawnStreams& streams);

std::unique_ptr<ChildProcess> spawn_with_pipes(const ProcessOptions& options);

}  // namespace quorvane::platform
