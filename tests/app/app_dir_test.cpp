/*
 * Checks which data folder the program picks and whether legacy data is moved there. An override
 * variable wins outright; otherwise a program inside its checkout uses the checkout's data folder,
 * and a packaged one uses a per-user folder and receives the legacy files. The tests build small
 * installs in temporary folders and set the environment variables that steer the choice.
 */
#include "app/app_dir.h"

#include <gtest/gtest.h>

#include "app/temp_env.h"

namespace quorvane::app {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::ScopedEnv;
using quorvane::testing::TempDir;
using quorvane::testing::write_text;

// A program installed outside any checkout, with a legacy "data" folder beside it.
struct PackagedInstall {
  explicit PackagedInstall(const fs::path& root)
      : location{root / "opt" / "quorvane" / "quorvane", root / "checkout"} {
    // The checkout has to exist: a missing one also counts as "not development", and then the
    // program's place outside it would prove nothing.
    fs::create_directories(location.source_checkout);
    write_text(location.executable, "");
    write_text(location.executable.parent_path() / "data" / "dashboard_state.json", "{}");
  }
  AppLocation location;
};

// Values set on the machine running the tests would otherwise decide the folder.
void clear_data_dir_variables(ScopedEnv& env) {
  for (const char* name : {"QUORVANE_APP_DATA_DIR", "LOCALAPPDATA", "APPDATA", "XDG_DATA_HOME"}) {
    env.unset(name);
  }
}

TEST(AppDirTest, OverrideIsTrimmedAndTildeExpandedAndSkipsMigrationEvenWhenPackaged) {
  TempDir temp;
  ScopedEnv env;
  clear_data_dir_variables(env);
  env.set("HOME", (temp.path() / "home").string());
  // Padded with a space, a tab and the wide space U+3000, all of which must be trimmed before "~"
  // can be recognised at the start.
  env.set("QUORVANE_APP_DATA_DIR", " \t~/research-data\u3000 ");
  PackagedInstall install(temp.path());
  ASSERT_FALSE(is_development_run(install.location));

  EXPECT_EQ(get_app_dir(install.location), temp.path() / "home" / "research-data");
  // The legacy file beside the program was there to copy, so a missing folder shows that no
  // migration ran.
  EXPECT_FALSE(fs::exists(temp.path() / "home" / "research-data"));
}

TEST(AppDirTest, PackagedBuildChoosesTheFirstPerUserFolderThatApplies) {
  struct Case {
    const char* localappdata;  // nullptr: unset
    const char* appdata;
    const char* xdg_data_home;
    const char* expected;  // under the temporary folder
  };
  // The order is LOCALAPPDATA, APPDATA, XDG_DATA_HOME, then .local/share under HOME. An empty
  // value counts as unset: "" for the first falls through to "roaming".
  const Case cases[] = {
      {"local", "roaming", "xdg", "local/Quorvane/data"},
      {"", "roaming", "xdg", "roaming/Quorvane/data"},
      {nullptr, "roaming", nullptr, "roaming/Quorvane/data"},
      {nullptr, "", "xdg", "xdg/Quorvane/data"},
      {nullptr, nullptr, nullptr, "home/.local/share/Quorvane/data"},
  };
  for (const Case& c : cases) {
    TempDir temp;
    ScopedEnv env;
    clear_data_dir_variables(env);
    env.set("HOME", (temp.path() / "home").string());
    auto set_under_temp = [&](const char* name, const char* value) {
      if (value == nullptr) return;
      // An empty value is passed on as empty; joined to the temporary path it would become a real
      // folder.
      env.set(name, *value ? (temp.path() / value).string() : std::string());
    };
    set_under_temp("LOCALAPPDATA", c.localappdata);
    set_under_temp("APPDATA", c.appdata);
    set_under_temp("XDG_DATA_HOME", c.xdg_data_home);
    PackagedInstall install(temp.path());

    const fs::path dir = get_app_dir(install.location);
    EXPECT_EQ(dir, temp.path() / c.expected) << c.expected;
    EXPECT_TRUE(fs::exists(dir / "dashboard_state.json")) << "legacy data migrated into " << dir;
  }
}

TEST(AppDirTest, DevelopmentRunUsesTheCheckoutsDataFolderWithoutMigration) {
  TempDir temp;
  ScopedEnv env;
  clear_data_dir_variables(env);
  const fs::path checkout = temp.path() / "checkout";
  const AppLocation location{checkout / "build" / "bin" / "quorvane", checkout};
  write_text(location.executable, "");
  // Placed where a packaged program would find its legacy data, so that a wrongly started
  // migration would have something to copy.
  write_text(checkout / "build" / "bin" / "data" / "dashboard_state.json", "{}");

  ASSERT_TRUE(is_development_run(location));
  EXPECT_EQ(get_app_dir(location), checkout / "data");
  EXPECT_FALSE(fs::exists(checkout / "data"));
}

TEST(AppDirTest, DevelopmentRunMeansTheProgramLiesInsideItsCheckout) {
  TempDir temp;
  const fs::path checkout = temp.path() / "src" / "quorvane";
  fs::create_directories(checkout / "build" / "bin");
  // The name begins with "quorvane" too, so a plain text prefix test would wrongly place this
  // folder inside the checkout.
  fs::create_directories(temp.path() / "src" / "quorvane-copy" / "bin");
  struct Case {
    AppLocation location;
    bool development;
  };
  // Covers a path with ".." and a checkout with a trailing slash, which must still match, and a
  // missing or empty checkout, which must not. Only the folders exist; the program files are not
  // created.
  const Case cases[] = {
      {{checkout / "build" / "bin" / "quorvane", checkout}, true},
      {{checkout / "build" / ".." / "build" / "bin" / "quorvane", checkout / ""}, true},
      {{temp.path() / "src" / "quorvane-copy" / "bin" / "quorvane", checkout}, false},
      {{"/usr/bin/quorvane", checkout}, false},
      {{checkout / "build" / "bin" / "quorvane", temp.path() / "missing"}, false},
      {{checkout / "build" / "bin" / "quorvane", ""}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_development_run(c.location), c.development) << c.location.executable;
  }
}

TEST(AppDirTest, ExpandUserFollowsTheHomeFolder) {
  ScopedEnv env;
  env.set("HOME", "/home/analyst");
  EXPECT_EQ(expand_user("~"), "/home/analyst");
  EXPECT_EQ(expand_user("~/a/b"), "/home/analyst/a/b");
  // Another user's home comes from the system's accounts, so this line expects root's home to be
  // /root. An unknown user leaves the text unchanged.
  EXPECT_EQ(expand_user("~root/x"), "/root/x");
  EXPECT_EQ(expand_user("~no_such_user_here/x"), "~no_such_user_here/x");
  EXPECT_EQ(expand_user("relative/~"), "relative/~");
}

}  // namespace
}  // namespace quorvane::app
