#include "stores/store_files.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "common/error.h"
#include "stores/dashboard_state.h"
#include "stores/dashboard_store.h"
#include "stores/export_store.h"
#include "stores/market_snapshot_store.h"
#include "stores/report_cache.h"
#include "stores/ui_settings.h"
#include "store_test_support.h"

namespace quorvane::stores {
namespace {

using testing::kJune12;
using testing::read_text;
using testing::TempDir;
using testing::write_text;
using platform::AtomicWriteOptions;
using platform::ContentSink;
using platform::write_file_atomically;
using platform::write_file_atomically_in_parts;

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

// Names in dir other than the expected ones (a temporary left behind shows up here).
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs body in a child process and answers its exit status (-1 when it did not exit).
template <typename Body>
int exit_status_of(Body&& body) {
  pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StoreFiles, AtomicWriteReplacesTheWholeFileAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path target = dir / "doc.json";
  write_text(target, std::string(1000, 'x'));
  write_file_atomically(target, "{}");
  EXPECT_EQ(read_text(target), "{}");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"doc.json"});
}

TEST(StoreFiles, WriteFailingHalfwayRemovesItsTemporaryAndKeepsThePreviousFile) {
  TempDir dir;
  const fs::path target = dir / "dashboard_state.json";
  save_dashboard_state(target, dump_json(state_with_history(3, 1)));
  const std::string before = read_text(target);

  // The child may write files of at most 1 KiB: the save fails inside its write.
  const int status = exit_status_of([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      save_dashboard_state(target, dump_json(state_with_history(50, 2)));
      return 1;
    } catch (const Error&) {
      return 0;
    }
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_text(target), before);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"dashboard_state.json"});
}

TEST(StoreFiles, EachWriteHasItsOwnTemporaryNextToTheTarget) {
  TempDir dir;
  const fs::path folder = dir / "exports";
  save_export_file(folder, "x.tmp", "first", kJune12);
  save_export_file(folder, "x", "second", kJune12);
  EXPECT_EQ(read_text(folder / "x.tmp"), "first");
  EXPECT_EQ(read_text(folder / "x"), "second");
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"x", "x.tmp"}));
}

TEST(StoreFiles, PlantedLinksAreNeverFollowed) {
  TempDir dir;
  const fs::path victim = dir / "outside" / "victim.txt";
  write_text(victim, "keep");
  const fs::path data = dir / "data";
  fs::create_directories(data / "exports");
  const Json state = state_with_history(2, 1);
  struct Case {
    fs::path planted;  // a link to the victim at a name earlier versions wrote through
    fs::path target;
    std::function<void()> save;
  };
  const Case cases[] = {
      {data / "dashboard_state.json.tmp", data / "dashboard_state.json",
       [&] { save_dashboard_state(data / "dashboard_state.json", state); }},
      {data / "ui_settings.json.tmp", data / "ui_settings.json",
       [&] { write_ui_settings(data / "ui_settings.json", Json{{"theme", "dark"}}); }},
      {data / "exports" / "x.tmp", data / "exports" / "x",
       [&] { save_export_file(data / "exports", "x", "text", kJune12); }},
      {data / "600519.json.tmp", data / "600519.json",
       [&] { save_report_cache(ReportCacheKind::financial_report, data, "600519", "{}", kJune12); }},
      // A link at the target itself is replaced, not written through.
      {data / "20240612.json", data / "20240612.json",
       [&] { save_market_snapshot(data, R"({"tradeDate": "20240612"})", kJune12); }},
      {data / "dashboard_state.json", data / "dashboard_state.json",
       [&] { save_dashboard_state(data / "dashboard_state.json", state); }},
  };
  for (const Case& c : cases) {
    fs::remove(c.planted);
    fs::create_symlink(victim, c.planted);
    EXPECT_NO_THROW(c.save()) << c.planted;
    EXPECT_EQ(read_text(victim), "keep") << c.planted;
    EXPECT_FALSE(fs::is_symlink(c.target)) << c.target;
    EXPECT_TRUE(fs::is_regular_file(c.target)) << c.target;
  }
}

TEST(StoreFiles, ProcessesSavingTheDashboardStateAllSucceedAndOneWholeDocumentWins) {
  TempDir dir;
  const fs::path target = dir / "dashboard_state.json";
  constexpr int kProcesses = 4;
  constexpr int kSavesPerProcess = 20;
  std::set<std::string> valid_texts;
  for (int w = 0; w < kProcesses; ++w) {
    valid_texts.insert(dump_json(normalize_dashboard_state(state_with_history(50 + 40 * w, w))));
  }
  std::vector<pid_t> children;
  for (int w = 0; w < kProcesses; ++w) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failures = 0;
      for (int i = 0; i < kSavesPerProcess; ++i) {
        try {
          save_dashboard_state(target, state_with_history(50 + 40 * w, w));
        } catch (const std::exception&) {
          ++failures;
        }
      }
      ::_exit(failures);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed saves in one writer";
  }
  EXPECT_EQ(valid_texts.count(read_text(target)), 1u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"dashboard_state.json"});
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

TEST(StoreFiles, AFailedRenameRemovesTheTemporaryAndReportsWhy) {
  TempDir dir;
  const fs::path target = dir / "20240612.json";
  fs::create_directories(target / "occupied");  // a non-empty folder cannot be replaced by a file

  for (bool retry : {false, true}) {
    try {
      write_file_atomically(target, "{}", {.temporary_stem = "20240612", .retry_rename = retry});
      ADD_FAILURE() << "renamed over a folder";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), std::string(std::strerror(EISDIR)) + ": '" + target.string() + "'");
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"20240612.json"});
  }
  EXPECT_TRUE(fs::is_directory(target));
}

TEST(StoreFiles, ContentWrittenInPartsIsPublishedWholeOrNotAtAll) {
  TempDir dir;
  const fs::path target = dir / "quant.columns";
  write_text(target, "old");
  const auto two_parts = [](const ContentSink& sink) {
    sink("first,");
    sink("second");
  };
  for (const bool flush : {true, false}) {
    AtomicWriteOptions options;
    options.flush_to_disk = flush;
    write_file_atomically_in_parts(target, two_parts, options);
    EXPECT_EQ(read_text(target), "first,second");
  }
  EXPECT_THROW(write_file_atomically_in_parts(target,
                                              [](const ContentSink& sink) {
                                                sink("half");
                                                throw Error("producer failed");
                                              }),
               Error);
  EXPECT_EQ(read_text(target), "first,second");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"quant.columns"});
}

TEST(StoreFiles, DocumentsDeeperThanTheReaderAcceptsAreRefused) {
  const auto nested = [](int levels) {
    return parse_json(std::string(levels, '[') + std::string(levels, ']'));
  };
  EXPECT_EQ(nesting_depth(Json(1)), 0u);
  EXPECT_EQ(nesting_depth(Json{{"a", {1, Json::object()}}}), 3u);
  EXPECT_EQ(nesting_depth(nested(kMaxJsonNestingDepth)), static_cast<std::size_t>(kMaxJsonNestingDepth));

  EXPECT_NO_THROW(parse_json(serialise(nested(kMaxJsonNestingDepth), Layout::compact)));
  EXPECT_THROW(serialise(Json::array({nested(kMaxJsonNestingDepth)}), Layout::pretty), Error);
}

TEST(StoreFiles, UnparsableFilesAreNamedInTheError) {
  TempDir dir;
  write_text(dir / "600519.json", "{broken");
  try {
    load_report_cache(ReportCacheKind::financial_report, dir.path(), "600519", kJune12);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find((dir / "600519.json").string()), std::string::npos) << e.what();
    EXPECT_EQ(e.kind(), ErrorKind::kCorruption);
  }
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
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"dashboard_state.json"});
}

// Temporary files of writers that were killed go with the next write of the same file; those of a
// live writer (a write in progress) stay.
TEST(StoreFiles, TheNextWriteSweepsTemporariesOfKilledWriters) {
  TempDir dir;
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const auto temporary = [&](const fs::path& folder, const std::string& stem, pid_t pid) {
    const fs::path path = folder / (stem + "." + std::to_string(pid) + ".0000abcd.tmp");
    write_text(path, "partial");
    return path;
  };
  struct Case {
    fs::path folder;
    std::string stem;  // of the temporary files the write uses
    std::function<void()> write;
  };
  const fs::path exports = dir / "exports";
  const fs::path state = dir / "state" / "dashboard_state.json";
  const Case cases[] = {
      {exports, ".export", [&] { save_export_file(exports, "报告.csv", "a,b", kJune12); }},
      {state.parent_path(), "dashboard_state.json", [&] { save_dashboard_state(state, Json::object()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    const fs::path abandoned = temporary(c.folder, c.stem, ended);
    const fs::path running = temporary(c.folder, c.stem, ::getpid());
    c.write();
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(running));
    fs::remove(running);
  }
  EXPECT_EQ(names_in(exports), std::vector<std::string>{"报告.csv"});
}

}  // namespace
}  // namespace quorvane::stores
