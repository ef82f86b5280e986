#include "stores/store_files.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "common/error.h"
#include "stores/dashboard_state.h"
#include "stores/dashboard_store.h"
#include "store_test_support.h"

namespace quorvane::stores {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// A dashboard state whose serialised size grows with rows (about 100 bytes a row).
Json state_with_history(int rows, int tag) {
  Json history = Json::array();
  for (int i = 0; i < rows; ++i) {
    history.push_back(Json{{"code", std::to_string(600000 + i)},
                           {"date", "2024-06-" + std::to_string(10 + tag)},
                           {"signal", "信号" + std::to_string(tag)},
                           {"changeText", std::string(40, static_cast<char>('a' + tag % 26))}});
  }
  return Json{{"stockSignalHistory", history}};
}

TEST(StoreFiles, AtomicWriteReplacesTheWholeFileAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path target = dir / "doc.json";
  write_text(target, std::string(1000, 'x'));
  write_file_atomically(target, "{}");
  EXPECT_EQ(read_text(target), "{}");
  EXPECT_FALSE(fs::exists(dir / "doc.json.tmp"));
}

TEST(StoreFiles, FailedWriteBeforeTheRenameKeepsThePreviousFile) {
  TempDir dir;
  const fs::path target = dir / "dashboard_state.json";
  save_dashboard_state(target, dump_json(state_with_history(3, 1)));
  const std::string before = read_text(target);
  fs::create_directories(dir / "dashboard_state.json.tmp");  // the temporary cannot be written

  EXPECT_THROW(save_dashboard_state(target, dump_json(state_with_history(5, 2))), Error);
  EXPECT_EQ(read_text(target), before);
  EXPECT_EQ(load_dashboard_state(target).state["stockSignalHistory"].size(), 3u);
}

TEST(StoreFiles, WriterKilledAtAnyMomentLeavesTheOldOrTheNewFileWhole) {
  TempDir dir;
  const fs::path target = dir / "dashboard_state.json";
  const Json old_state = save_dashboard_state(target, state_with_history(300, 1));
  const std::string old_text = read_text(target);
  const std::string new_text = dump_json(normalize_dashboard_state(state_with_history(360, 2)));

  for (int delay_us : {0, 200, 1000, 3000, 10000}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {  // rewrite old and new until killed
        save_dashboard_state(target, state_with_history(360, 2));
        save_dashboard_state(target, old_state);
      }
    }
    ::usleep(static_cast<useconds_t>(delay_us));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string text = read_text(target);
    EXPECT_TRUE(text == old_text || text == new_text) << "torn file after " << delay_us << " us";
  }
}

TEST(StoreFiles, ReplaceWithRetryGivesUpAndRemovesTheTemporary) {
  TempDir dir;
  const fs::path target = dir / "20240612.json";
  fs::create_directories(target / "occupied");  // a non-empty folder cannot be replaced by a file
  const fs::path temporary = dir / "20240612.1.abcdef01.tmp";
  write_temporary_file(temporary, "{}");

  EXPECT_THROW(replace_file_with_retry(temporary, target), Error);
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_TRUE(fs::is_directory(target));
}

TEST(StoreFiles, ConcurrentSavesOfOneStoreNeverInterleave) {
  TempDir dir;
  const fs::path target = dir / "dashboard_state.json";
  constexpr int kWriters = 4;
  constexpr int kSavesPerWriter = 8;
  std::set<std::string> valid_texts;
  for (int w = 0; w < kWriters; ++w) {
    valid_texts.insert(dump_json(normalize_dashboard_state(state_with_history(50 + 40 * w, w))));
  }
  std::atomic<bool> writing{true};
  std::atomic<int> bad_reads{0};
  std::thread reader([&] {
    while (writing) {
      std::string text = read_text(target);
      if (!text.empty() && valid_texts.count(text) == 0) ++bad_reads;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kSavesPerWriter; ++i) save_dashboard_state(target, state_with_history(50 + 40 * w, w));
    });
  }
  for (std::thread& writer : writers) writer.join();
  writing = false;
  reader.join();

  EXPECT_EQ(bad_reads, 0);
  EXPECT_EQ(valid_texts.count(read_text(target)), 1u);
  EXPECT_FALSE(fs::exists(dir / "dashboard_state.json.tmp"));
}

}  // namespace
}  // namespace quorvane::stores
