// Cleaners for texts a page sends: free text, identifiers and industry names.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "common/json.h"

namespace quorvane::stores {

inline constexpr std::size_t kIdentifierMaxLength = 64;
inline constexpr std::size_t kIndustryMaxLength = 40;

// Tags removed, unprintable characters and stray "<" ">" dropped, blank runs collapsed, trimmed,
// cut to max_length. Null, objects and arrays clean fallback instead.
std::string clean_dashboard_text(const Json& value, std::size_t max_length,
                                 std::string_view fallback = "");

// Runs outside [A-Za-z0-9._:-] become "-", then ".", "_", ":" and "-" are stripped from both ends.
std::string clean_dashboard_identifier(const Json& value,
                                       std::size_t max_length = kIdentifierMaxLength);

// Industry text of a value; objects are searched by their industry-like keys; placeholders such
// as "未知" or "[object Object]" give the empty text.
std::string clean_dashboard_industry(const Json& value,
                                     std::size_t max_length = kIndustryMaxLength);

}  // namespace quorvane::stores
