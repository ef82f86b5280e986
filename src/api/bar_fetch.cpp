#include "api/bar_fetch.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "api/quant_service.h"
#include "common/error.h"
#include "common/json_reading.h"
#include "common/log.h"
#include "common/numbers.h"
#include "common/stage_progress.h"
#include "net/kline_providers.h"
#include "quant/service/quant_local_service.h"
#include "quant/warehouse/bar_stream_import.h"
#include "quant/warehouse/codes.h"

namespace quorvane::api {

namespace {

using quant::warehouse::BarStreamImport;
using quant::warehouse::DailyBar;

constexpr const char* kNoCodesMessage = "没有要获取的股票代码";
constexpr const char* kTooManyCodesMessage = "一次最多获取 10000 只股票";
constexpr const char* kSourcePrefix = "fetch-";

// One code's answer, handed from a fetching worker to the writing thread.
struct Arrival {
  std::size_t index = 0;
  std::string provider;
  net::KlineAnswer answer;
  std::optional<std::string> error;
};

std::vector<DailyBar> daily_bars_of(const std::vector<net::KlineBar>& bars) {
  std::vector<DailyBar> daily;
  daily.reserve(bars.size());
  for (const net::KlineBar& b : bars) {
    daily.push_back({b.date, b.open, b.high, b.low, b.close, b.volume, b.amount, b.change_pct,
                     b.turnover});
  }
  return daily;
}

// The day after a YYYY-MM-DD date; "" stays "".
std::string day_after(const std::string& date) {
  using namespace std::chrono;
  int y = 0;
  unsigned m = 0, d = 0;
  if (date.empty() || std::sscanf(date.c_str(), "%d-%u-%u", &y, &m, &d) != 3) return date;
  const year_month_day next{sys_days{year{y} / month{m} / day{d}} + days{1}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(next.year()),
                static_cast<unsigned>(next.month()), static_cast<unsigned>(next.day()));
  return text;
}

// One fetch: kFetchesInFlight workers take the codes in order and fetch them through the proxy;
// the calling thread writes each answer as it arrives.
class BarFetch {
 public:
  BarFetch(const BarFetchOptions& options, const HostContext& host, const RunControl& control,
           BarStreamImport& import, BarFetchResult& result)
      : host_(host), control_(control), import_(import), result_(result),
        proxy_(host.platform, host.proxy, host.pause) {
    for (const std::string& code : options.codes) {
      result_.codes.push_back({code, "", "", 0, 0, 0, "", "", std::string(kCancelledMessage)});
      requests_.push_back({code, import_.adjustment(),
                           options.missing_only ? day_after(import_.last_stored_date(code)) : ""});
    }
  }

  void run();

 private:
  void fetch_codes();
  void settle(Arrival& arrival);
  bool wait_for_arrival(Arrival& arrival);

  const HostContext& host_;
  const RunControl& control_;
  BarStreamImport& import_;
  BarFetchResult& result_;
  net::MarketDataProxy proxy_;
  std::vector<net::KlineRequest> requests_;

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::size_t next_ = 0;              // guarded by mutex_: the next code to fetch
  std::size_t workers_running_ = 0;   // guarded by mutex_
  std::deque<Arrival> arrivals_;      // guarded by mutex_
};

void BarFetch::fetch_codes() {
  for (bool first = true;; first = false) {
    std::size_t index = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (control_.cancelled() || next_ >= requests_.size()) break;
      index = next_++;
    }
    if (!first) host_.pause(std::chrono::milliseconds(kFetchPauseMilliseconds));
    Arrival arrival{index, "", {}, std::nullopt};
    try {
      net::ProvidedKline provided = net::fetch_kline(proxy_, host_.proxy, requests_[index]);
      arrival.provider = std::string(provided.provider);
      arrival.answer = std::move(provided.answer);
    } catch (const std::exception& error) {
      arrival.error = error.what();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    arrivals_.push_back(std::move(arrival));
    arrived_.notify_one();
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  --workers_running_;
  arrived_.notify_one();
}

bool BarFetch::wait_for_arrival(Arrival& arrival) {
  std::unique_lock<std::mutex> lock(mutex_);
  arrived_.wait(lock, [&] { return !arrivals_.empty() || workers_running_ == 0; });
  if (arrivals_.empty()) return false;
  arrival = std::move(arrivals_.front());
  arrivals_.pop_front();
  return true;
}

void BarFetch::settle(Arrival& arrival) {
  CodeFetch& outcome = result_.codes[arrival.index];
  outcome.provider = arrival.provider;
  outcome.name = arrival.answer.name;
  outcome.fetched_rows = static_cast<long long>(arrival.answer.bars.size());
  outcome.error = std::move(arrival.error);
  outcome.settled = true;
  // No bars and nothing unreadable: a suspended stock, or one up to date.
  const bool nothing_new = arrival.answer.bars.empty() && arrival.answer.unreadable_rows == 0;
  if (!outcome.error && !nothing_new) {
    try {
      const quant::warehouse::StreamWrite written =
          import_.write(outcome.code, outcome.name, daily_bars_of(arrival.answer.bars),
                        kSourcePrefix + outcome.provider);
      outcome.name = written.name;
      outcome.imported_rows = written.imported_rows;
      outcome.invalid_rows = written.invalid_rows + arrival.answer.unreadable_rows;
      outcome.start_date = written.start_date;
      outcome.end_date = written.end_date;
    } catch (const std::exception& error) {
      outcome.error = error.what();
    }
  }
  if (outcome.error) {
    import_.record_error(outcome.code, *outcome.error);
    result_.errors.push_back(Json{{"code", outcome.code}, {"error", *outcome.error}});
  }
}

void BarFetch::run() {
  StageProgress progress(control_, "stocks", requests_.size());
  workers_running_ = std::min(kFetchesInFlight, requests_.size());
  std::vector<std::jthread> workers;
  for (std::size_t i = 0; i < workers_running_; ++i) workers.emplace_back([this] { fetch_codes(); });
  for (Arrival arrival; wait_for_arrival(arrival);) {
    if (control_.cancelled()) continue;  // nothing more is written; the code stays "cancelled"
    settle(arrival);
    progress.advance();
  }
  result_.cancelled = control_.cancelled();
}

std::vector<std::string> codes_to_fetch(const BarFetchOptions& options,
                                        const quant::QuantLocalService& service) {
  std::vector<std::string> codes = options.all_stored ? service.stored_stock_codes()
                                                      : options.codes;
  if (codes.empty()) throw Error(kNoCodesMessage);
  if (codes.size() > kMaxFetchCodes) throw Error(kTooManyCodesMessage);
  return codes;
}

}  // namespace

BarFetchOptions read_bar_fetch_options(const Json& request, Json& errors) {
  BarFetchOptions options;
  const Json& codes = member_or_null(request, "codes");
  if (codes.is_array()) options.codes = quant::warehouse::unique_codes(codes, &errors);
  options.all_stored = truthy(member_or_null(request, "allStored"));
  options.missing_only = text_or(member_or_null(request, "mode"), "full") == "missing";
  options.adjustment = text_or(member_or_null(request, "adjustment"), options.adjustment);
  return options;
}

BarFetchResult fetch_stock_bars(const BarFetchOptions& options, Json errors,
                                const HostContext& host, const RunControl& control) {
  const std::shared_ptr<quant::QuantLocalService> service = get_quant_service(host);
  BarFetchResult result;
  result.options = options;
  result.options.codes = codes_to_fetch(options, *service);
  result.errors = std::move(errors);
  const std::unique_ptr<BarStreamImport> import =
      service->begin_stream_import(result.options.codes, "fetch", options.adjustment);
  result.options.adjustment = import->adjustment();
  BarFetch(result.options, host, control, *import, result).run();
  const auto dataset = import->finish(result.cancelled);
  result.backup = quant::db::backup_json(import->backup());
  result.dataset_version = dataset ? Json(dataset->id) : Json();
  return result;
}

}  // namespace quorvane::api
