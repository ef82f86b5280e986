/*
 * Exercises the dashboard state and the UI settings against real files in a temporary directory.
 * The dashboard tests save a document, compare the bytes on disk with a normalised form built from
 * the default state, and load it back. The settings tests do the same for the theme, the ignored
 * update version and the rising colour, where a save changes some fields and keeps others. Several
 * tests reuse one path for successive steps, so the order matters: a later expectation often
 * relies on what an earlier save left behind.
 */
#include "stores/dashboard_store.h"

#include <gtest/gtest.h>

#include "common/error.h"
#include "stores/dashboard_state.h"
#include "stores/ui_settings.h"
#include "store_test_support.h"

namespace quorvane::stores {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(DashboardStore, LoadFallsBackToTheDefaultState) {
  TempDir dir;
  const fs::path file = dir / "dashboard_state.json";
  // A missing file and an oversized one both yield the default state, and only source tells the
  // caller which case occurred.
  DashboardLoad missing = load_dashboard_state(file);
  EXPECT_EQ(missing.source, DashboardLoad::Source::missing_file);
  EXPECT_EQ(missing.state, default_dashboard_state());

  write_text(file, "{}");
  // Resizing pads the two-byte document to one byte past the cap, so the size alone decides the
  // result. A cap-sized literal is not needed.
  fs::resize_file(file, kMaxDashboardStateBytes + 1);
  DashboardLoad oversized = load_dashboard_state(file);
  EXPECT_EQ(oversized.source, DashboardLoad::Source::file_too_large);
  EXPECT_EQ(oversized.state, default_dashboard_state());

  // Malformed JSON of acceptable size is an error rather than a fallback, so a damaged state is
  // not silently presented as the default one.
  write_text(file, "{not json");
  EXPECT_THROW(load_dashboard_state(file), Error);
}

TEST(DashboardStore, SaveWritesOnlyTheNormalisedDocumentCompactly) {
  TempDir dir;
  const fs::path file = dir / "dashboard_state.json";
  // The unknown key must vanish on the way to disk, not merely on the way back, which is why the
  // raw text is searched as well as the loaded state.
  save_dashboard_state(file, R"({"secret": "x", "intradaySnapshots": [{"a": 1.0}]})");
  Json expected = default_dashboard_state();
  expected["intradaySnapshots"] = Json::array({Json{{"a", 1.0}}});
  EXPECT_EQ(read_text(file), dump_json(expected));
  EXPECT_EQ(read_text(file).find("secret"), std::string::npos);
  EXPECT_EQ(load_dashboard_state(file).state, expected);

  save_dashboard_state(file, "");  // the empty text is an empty object
  EXPECT_EQ(read_text(file), dump_json(default_dashboard_state()));
}

// A state text of exactly size bytes: one trade plan (which normalisation widens) and one intraday
// snapshot padded with 3-byte characters and ASCII.
std::string padded_state_text(std::size_t size) {
  // The loop adds 3-byte characters while one still fits ahead of the tail, and the append fills
  // the last 0 to 2 bytes. With 5 bytes to spare it adds one character and two letters. The size
  // must be at least that of the head and tail together, or the unsigned subtraction wraps.
  std::string text = R"({"tradePlans":[{"id":"p","code":"600519"}],"intradaySnapshots":[{"x":")";
  const std::string tail = R"("}]})";
  while (text.size() + tail.size() + 3 <= size) text += "界";
  text.append(size - text.size() - tail.size(), 'a');
  return text + tail;
}

// Turns the outcome of a save into text, so a refusal's message and a success are compared the
// same way. Exceptions of other types pass through and fail the test.
std::string failure_of(const std::filesystem::path& file, const std::string& text) {
  try {
    save_dashboard_state(file, text);
  } catch (const Error& e) {
    return e.what();
  }
  return "saved";
}

TEST(DashboardStore, OversizedTextAndOversizedResultAreRefusedWithoutTouchingTheFile) {
  TempDir dir;
  const fs::path file = dir / "dashboard_state.json";
  save_dashboard_state(file, Json::object());
  const std::string before = read_text(file);

  std::string text = padded_state_text(kMaxDashboardStateBytes + 1);
  ASSERT_EQ(text.size(), kMaxDashboardStateBytes + 1);
  EXPECT_EQ(failure_of(file, text), "dashboard state is too large");
  EXPECT_EQ(read_text(file), before);

  // At the cap the text is accepted, but its normalised form would outgrow what a load accepts.
  text = padded_state_text(kMaxDashboardStateBytes);
  EXPECT_EQ(failure_of(file, text), "dashboard state is too large");
  EXPECT_EQ(read_text(file), before);

  // The 1024 spare bytes leave room for the fields that normalisation adds to the trade plan, so
  // the stored form still fits the cap and loads from the file.
  text = padded_state_text(kMaxDashboardStateBytes - 1024);
  EXPECT_EQ(failure_of(file, text), "saved");
  EXPECT_EQ(load_dashboard_state(file).source, DashboardLoad::Source::file);
}

TEST(UiSettings, ThemeIsSavedNormalisedAndInvalidThemesRefused) {
  TempDir dir;
  const fs::path file = dir / "ui_settings.json";
  EXPECT_EQ(read_ui_settings(file), Json::object());

  EXPECT_EQ(save_ui_theme(file, R"({"theme": "Dark ", "other": 1})"), Json({{"theme", "dark"}}));
  EXPECT_EQ(read_text(file), "{\n  \"theme\": \"dark\"\n}");

  // The first member is the argument as a JSON value: a string is parsed as settings text, while
  // numbers, booleans and even a ready-made object are refused by type. Empty text gets as far as
  // the theme check and fails there.
  const std::pair<Json, std::string> failures[] = {
      {R"({"theme": "blue"})", "主题设置无效"},
      {"[1]", "UI settings must be an object"},
      {"", "主题设置无效"},
      {5, "UI settings must be given as JSON text, not as a number"},
      {3.14, "UI settings must be given as JSON text, not as a number"},
      {true, "UI settings must be given as JSON text, not as a boolean"},
      {Json{{"theme", "dark"}}, "UI settings must be given as JSON text, not as an object"},
  };
  for (const auto& [argument, message] : failures) {
    try {
      save_ui_theme(file, argument);
      // Reports an argument that was wrongly accepted and goes on to the remaining cases.
      ADD_FAILURE() << argument.dump();
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  // The theme saved before the loop is still stored, so none of the refused calls changed the
  // file.
  EXPECT_EQ(read_ui_settings(file), Json({{"theme", "dark"}}));
}

TEST(UiSettings, ReadNormalisesTheStoredFile) {
  TempDir dir;
  const fs::path file = dir / "ui_settings.json";
  // A version loses its leading v and outer spaces but keeps a pre-release suffix. Two parts, as
  // in 1.4, or a five-digit part, as in 12345.1.1, drop the field. Unreadable text and a
  // non-object give empty settings instead of an error.
  const std::pair<std::string, Json> cases[] = {
      {R"({"ignoredUpdateVersion": "v1.4.0", "theme": "LIGHT"})",
       {{"theme", "light"}, {"ignoredUpdateVersion", "1.4.0"}}},
      {R"({"ignoredUpdateVersion": " 2.0.1-beta.1 "})", {{"ignoredUpdateVersion", "2.0.1-beta.1"}}},
      {R"({"ignoredUpdateVersion": "1.4", "theme": "blue"})", Json::object()},
      {R"({"ignoredUpdateVersion": "12345.1.1"})", Json::object()},
      {R"([1, 2])", Json::object()},
      {R"(not json)", Json::object()},
  };
  for (const auto& [stored, expected] : cases) {
    write_text(file, stored);
    // Comparing dumped text also pins the key order: theme comes first even when the stored file
    // lists it second.
    EXPECT_EQ(dump_json(read_ui_settings(file)), dump_json(expected)) << stored;
  }
  write_text(file, R"({"theme": "dark"})");
  fs::resize_file(file, kMaxUiSettingsBytes + 1);
  EXPECT_EQ(read_ui_settings(file), Json::object());
}

TEST(UiSettings, SavingTheThemeKeepsTheIgnoredVersion) {
  TempDir dir;
  const fs::path file = dir / "ui_settings.json";
  write_ui_settings(file, Json{{"ignoredUpdateVersion", "v1.4.0"}});
  // The version in the request is ignored: 1.4.0 comes from the stored settings and 9.9.9 is not
  // taken over.
  EXPECT_EQ(dump_json(save_ui_theme(file, R"({"theme": "light", "ignoredUpdateVersion": "9.9.9"})")),
            R"({"theme":"light","ignoredUpdateVersion":"1.4.0"})");
}

}  // namespace
}  // namespace quorvane::stores

namespace quorvane::stores {
namespace {

TEST(UiSettings, RisingColourIsKeptOnlyWhenValidAndSurvivesAThemeSave) {
  TempDir dir;
  const fs::path file = dir / "ui_settings.json";
  EXPECT_EQ(dump_json(save_ui_theme(file, R"({"theme": "dark", "upColor": " Green "})")),
            R"({"theme":"dark","upColor":"green"})");
  // An invalid colour does not fail the save as an invalid theme would; the stored green stays,
  // just as when the field is absent.
  EXPECT_EQ(dump_json(save_ui_theme(file, R"({"theme": "light", "upColor": "blue"})")),
            R"({"theme":"light","upColor":"green"})");
  EXPECT_EQ(dump_json(save_ui_theme(file, R"({"theme": "light"})")),
            R"({"theme":"light","upColor":"green"})");
  EXPECT_EQ(dump_json(normalize_ui_settings(Json{{"upColor", 1}, {"theme", "dark"}})),
            R"({"theme":"dark"})");
}

}  // namespace
}  // namespace quorvane::stores
