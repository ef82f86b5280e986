// Moving data of an older install location into the stable per-user data folder.
#pragma once
#include <filesystem>
#include <vector>

namespace quorvane::app {

// Copies the top-level entries of each legacy folder (except logs, assets and the prepared pages)
// into target without overwriting, except that a strictly larger legacy quant.sqlite3 replaces
// the target's after the target's copy is saved as "quant.sqlite3.before-migration-<time>.bak".
// Runs on every start. Never throws: an error inside one legacy folder ends that folder's copy.
void migrate_legacy_data(const std::filesystem::path& target,
                         const std::vector<std::filesystem::path>& legacy_folders);

}  // namespace quorvane::app
