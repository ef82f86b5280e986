// Stock codes and names as the warehouse accepts them.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace quorvane::quant::warehouse {

inline constexpr const char* kBadCodeMessage = "股票代码格式不正确，请输入6位A股代码";
inline constexpr std::size_t kMaxStockNameChars = 80;
inline constexpr std::size_t kMaxErrorCodeChars = 24;

// Six digits from 600000, SH600000, sh.600000, 600000.SH, sz:000001, bj430047 ...
// Throws Error(kBadCodeMessage) otherwise.
std::string normalize_code(const Json& value);

// One stock code of a request, normalised where the request is read. A refused code keeps its
// message, thrown when a run first needs the code, so the run's own checks (its strategy, say)
// still come first. Default: no code, refused with kBadCodeMessage.
class RequestedCode {
 public:
  RequestedCode() = default;
  static RequestedCode read(const Json& value);

  // The six digits; throws Error with the message the code was refused with.
  const std::string& value() const;

 private:
  std::string code_;
  std::string refusal_ = kBadCodeMessage;  // empty once the code was accepted
};

// An entry of a request's code list that is not a stock code.
struct RejectedCode {
  std::string code;   // the entry as text, cut to kMaxErrorCodeChars characters
  std::string error;  // why it was refused
};

// A request's code list, normalised once where the request is read.
struct RequestedCodes {
  std::vector<std::string> codes;      // distinct valid codes in first-seen order
  std::vector<RejectedCode> rejected;  // the invalid entries, in list order
};

// Blank entries are skipped; a value that is not a list reads as no codes.
RequestedCodes read_requested_codes(const Json& values);

// {code, error}: the answer's item of a refused entry.
Json rejected_code_item(const RejectedCode& rejected);

// Distinct valid codes in first-seen order; blanks are skipped. Invalid values add
// {code, error} to errors when given (the code as text, cut to 24 characters).
std::vector<std::string> unique_codes(const Json& values, Json* errors = nullptr);

// Trimmed text of at most 80 characters; the fallback for an empty, null or zero value or an
// empty result.
std::string clean_name(const Json& value, std::string_view fallback = "");

// True when a submitted name carries no name: blank, the code itself, or only digits, white
// space, ".", "_", "/" and "-".
bool placeholder_stock_name(const Json& value, std::string_view code);

}  // namespace quorvane::quant::warehouse
