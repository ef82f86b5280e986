// One checked inline script ready to run: its entry and exit functions called with a fresh ctx,
// the answer taken by its truth value, a raised exception turned into a false answer with a
// message.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>

#include "python/ref.h"
#include "quant/strategy/strategy_evaluation.h"
#include "script/strategy_code_checks.h"

namespace quorvane::script {

// Longest exception message carried into a result, in code points.
inline constexpr std::size_t kScriptMessageMaxChars = 120;
// What one call of entry or exit may take: its time, and the largest single block of memory
// (64 KiB: a text of 65,536 characters, a number of half a million bits; far beyond what
// comparisons of bar fields need, and small enough that no single step takes long).
inline constexpr std::chrono::milliseconds kInlineScriptCallTime{500};
inline constexpr std::size_t kInlineScriptMaxBlockBytes = std::size_t{64} << 10;

class InlineStrategy final : public quant::strategy::ScriptStrategy {
 public:
  // REQUIRES: the global lock is held.
  explicit InlineStrategy(DefinedStrategy defined);
  ~InlineStrategy() override;  // takes the lock

  // Takes the lock. The truth value of the function's answer (a pair such as (False, "x") is
  // true), or false with "TypeName: message" (message cut to 120) when it raises, or false with
  // "Python策略缺少 entry(ctx)" when the function is missing. A call that passes its time or
  // memory bound is stopped and throws Error (kTimeout or kRuntime); so does every later call of
  // this script, at once.
  quant::strategy::ScriptResult run(quant::strategy::Side side,
                                    const quant::strategy::PreparedBars& bars, std::size_t index,
                                    const quant::strategy::PositionContext& context) const override;

 private:
  python::Ref globals_;
  python::Ref entry_;
  python::Ref exit_;
  // Set once a call was stopped: the message every call then throws.
  mutable std::atomic<bool> stopped_{false};
  mutable std::atomic<bool> stopped_by_time_{false};
};

}  // namespace quorvane::script
