// Daily-bar files imported through the host: the operation that reads the files behind a
// file-dialog token, and the import's progress and cancellation, over a real data directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/api_test_support.h"
#include "api/bar_file_import.h"
#include "quant/db/connection.h"
#include "quant/warehouse/codes.h"
#include "support/temp_dir.h"

namespace quorvane::api {
namespace {

namespace fs = std::filesystem;

const fs::path kSamples = fs::path(QUORVANE_TEST_FIXTURES) / "bar_files";

class BarFileImportTest : public HostApiTest {
 protected:
  // A folder holding the samples named, and the extra files given by name and text.
  fs::path folder_of(const std::vector<std::string>& samples,
                     const std::vector<std::pair<std::string, std::string>>& extra = {}) const {
    for (const std::string& sample : samples) {
      fs::create_directories(files_.path());
      fs::copy_file(kSamples / sample, files_ / sample);
    }
    for (const auto& [name, text] : extra) testing::write_text(files_ / name, text);
    return files_.path();
  }

  std::string choose(ChosenPaths chosen) const {
    return api_.context().chosen_files->remember(std::move(chosen));
  }

  long long dataset_count() const {
    const fs::path database = api_.context().paths.quant_root / "quant.sqlite3";
    if (!fs::exists(database)) return 0;
    quant::db::Statement statement =
        quant::db::Connection::open(database).prepare("SELECT COUNT(*) FROM datasets");
    return statement.step() ? statement.integer(0) : -1;
  }

  testing::TempDir files_;
};

TEST_F(BarFileImportTest, ImportsTheChosenFolderAndAnswersEveryFile) {
  const fs::path folder = folder_of({"cn_columns.csv", "SH#601318.txt"},
                                    {{"broken.csv", std::string("\xff\xfe\x00" "bad", 6)}});
  const std::string token = choose({{folder}, true});
  std::vector<Progress> reports;
  const RunControl control([&](const Progress& progress) { reports.push_back(progress); });
  const Answer answer = api_.call("quant_import_bar_files",
                                  Json::array({token, R"({"adjustment":"hfq"})"}), control);

  Json document = parse_json(answer.text);
  ASSERT_EQ(document["datasetVersions"].size(), 1u) << answer.text;
  const std::string version = document["datasetVersions"][0];
  document["datasetVersions"][0] = "VERSION";
  EXPECT_EQ(
      dump_json(document),
      R"({"ok":true,"cancelled":false,"fileCount":3,"files":[)"
      R"({"file":"SH#601318.txt","state":"imported","code":"601318","name":"中国平安",)"
      R"("layout":"terminal-export","adjustment":"hfq","importedRows":3,"refusedRows":0,)"
      R"("refusals":[],"reason":""},)"
      R"({"file":"cn_columns.csv","state":"imported","code":"600000","name":"",)"
      R"("layout":"cn-columns","adjustment":"hfq","importedRows":2,"refusedRows":2,"refusals":[)"
      R"({"line":4,"reason":"OHLC logical error"},{"line":5,"reason":"收盘 is not a number: abc"}],)"
      R"("reason":""}],)"
      R"x("skipped":[{"file":"broken.csv",)x"
      R"x("reason":"the file is neither UTF-8 nor GBK text (byte 1)"}],)x"
      R"("datasetVersions":["VERSION"],"totals":{"importedFiles":2,"refusedFiles":0,)"
      R"("skippedFiles":1,"cancelledFiles":0,"importedRows":5,"refusedRows":2}})");

  EXPECT_EQ(parse_json(call("quant_get_overview").text)["dataset"]["id"], version);
  EXPECT_NE(log_text().find("[QUANT] imported bar files files=2 rows=5 skipped=1 dataset=" +
                            version),
            std::string::npos)
      << log_text();
  ASSERT_EQ(reports.size(), 3u);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].stage, "files");
    EXPECT_EQ(reports[i].done, i + 1);
    EXPECT_EQ(reports[i].total, 3u);
  }
}

TEST_F(BarFileImportTest, RefusesUnknownTokensBadOptionsAndVanishedFiles) {
  const fs::path folder = folder_of({"ts_code.csv"});
  const std::string folder_token = choose({{folder}, true});
  const std::string vanished_token = choose({{folder / "gone.csv"}, false});
  struct Case {
    std::string token;
    std::string options;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"pick_never_given", "{}", "未选择文件或选择已过期"},
      {"", "{}", "未选择文件或选择已过期"},
      {folder_token, R"({"code":"60000"})", std::string(quant::warehouse::kBadCodeMessage)},
      {folder_token, "{not json", ""},
      {vanished_token, "{}", "no such file or folder: " + (folder / "gone.csv").string()},
  };
  for (const Case& c : cases) {
    const Json answer =
        parse_json(call("quant_import_bar_files", Json::array({c.token, c.options})).text);
    EXPECT_EQ(answer["ok"], false) << c.token << " " << c.options;
    if (!c.error.empty()) {
      EXPECT_EQ(answer["error"], c.error) << c.token << " " << c.options;
    }
    const std::string error = answer["error"];
    EXPECT_NE(log_text().find("[QUANT] import bar files failed: " + error), std::string::npos);
  }
  EXPECT_EQ(dataset_count(), 0);
}

// Cancelled from the sink after a number of per-file reports: the batches started before stay
// published, no later batch is written, and the answer says what was done.
TEST_F(BarFileImportTest, CancellationStopsBeforeTheNextBatch) {
  const std::vector<fs::path> files = bar_files_of(
      {folder_of({"SH#601318.txt", "cn_columns.csv", "dot_code.csv", "ts_code.csv"})});
  struct Case {
    std::size_t max_batch_files;
    std::size_t cancel_after_reports;
    long long imported_files;   // one batch each when max_batch_files is 1
    long long cancelled_files;  // read, but their batch had not started
  };
  const std::vector<Case> cases = {{1, 1, 1, 0}, {1, 3, 3, 0}, {200, 1, 0, 1}, {200, 3, 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.max_batch_files << " files a batch, cancelled after "
                                    << c.cancel_after_reports);
    const long long datasets_before = dataset_count();
    std::size_t reports = 0;
    RunControl* self = nullptr;
    RunControl control([&](const Progress&) {
      if (++reports == c.cancel_after_reports) self->cancel();
    });
    self = &control;
    BarFileImportOptions options;
    options.max_batch_files = c.max_batch_files;
    const BarFileImportResult result = import_bar_files(files, options, api_.context(), control);

    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(reports, c.cancel_after_reports);  // no file is read after the cancel
    EXPECT_EQ(result.outcomes.size(), c.cancel_after_reports);
    EXPECT_EQ(result.totals().imported_files, c.imported_files);
    EXPECT_EQ(result.totals().cancelled_files, c.cancelled_files);
    EXPECT_EQ(static_cast<long long>(result.dataset_versions.size()), c.imported_files);
    EXPECT_EQ(dataset_count() - datasets_before, c.imported_files);
  }
}

}  // namespace
}  // namespace quorvane::api
