// An import of bars that arrive stock by stock over a long run (bars fetched from the providers),
// done as one piece of work: each stock is cleaned by the import's rules and written in a unit of
// its own as it arrives, so a run that fails or is cancelled keeps what it wrote; the copy before
// mutation is taken once, before the first write, when any stock of the run has rows under the
// adjustment; one dataset version is published by finish(), holding every stock written.
// Not shared between threads, like its connection.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "quant/db/backup.h"
#include "quant/db/connection.h"
#include "quant/db/paths.h"
#include "quant/warehouse/daily_bar.h"
#include "quant/warehouse/dataset.h"

namespace quorvane::quant::warehouse {

inline constexpr const char* kStreamCalendarMode = "local_stream_import";

// What one stock's write did.
struct StreamWrite {
  std::string name;  // as stored
  long long imported_rows = 0;
  long long invalid_rows = 0;
  long long duplicate_rows = 0;
  std::string start_date;
  std::string end_date;
};

class BarStreamImport {
 public:
  // codes: every stock the run may write (for the one copy); source: the summary's label;
  // adjustment is cleaned as an import's.
  BarStreamImport(db::Connection connection, db::QuantPaths paths, std::vector<std::string> codes,
                  const Json& source, const Json& adjustment);

  const std::string& adjustment() const { return adjustment_; }
  // The stock's last stored date under the adjustment, "" when it has no rows.
  std::string last_stored_date(const std::string& code) const;

  // Cleans and writes one stock's bars (rows of the same date replaced) in a unit of its own.
  // An empty name keeps the stored one (or the code). Throws Error "no valid daily bars" when
  // none survives (nothing written) or the write's failure (its unit rolled back).
  StreamWrite write(const std::string& code, const std::string& name,
                    const std::vector<DailyBar>& bars, const std::string& source);
  // A stock of the run that brought nothing; listed in the version's errors.
  void record_error(const std::string& code, const std::string& error);

  // Grades each stock written against the stored calendar and publishes the one dataset
  // version; nullopt, publishing nothing, when nothing was written.
  std::optional<PublishedDataset> finish(bool cancelled);
  const std::optional<db::BackupInfo>& backup() const { return backup_; }

 private:
  struct Written {
    std::string code;
    StreamWrite write;
  };

  void backup_before_first_write();
  std::string stored_name(const std::string& code) const;
  Json graded_summary(bool cancelled) const;

  db::Connection connection_;
  db::QuantPaths paths_;
  std::vector<std::string> codes_;
  std::string source_;
  std::string adjustment_;
  std::string imported_at_;
  bool first_write_done_ = false;
  std::optional<db::BackupInfo> backup_;
  std::vector<Written> written_;
  Json errors_ = Json::array();
};

}  // namespace quorvane::quant::warehouse
