// A JSON exchange over plain HTTP on the loopback interface, as a WebDriver client needs it.
#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "common/json.h"

namespace quorvane::testing {

struct HttpReply {
  long status = 0;  // 0 when no answer came (nothing listening, timed out)
  Json body;        // the answer's JSON; null when it was empty or not JSON
  std::string failure;  // the transport's reason when status is 0
};

// Sends method to url with body (none for GET and DELETE) and waits at most timeout.
HttpReply http_json(const std::string& method, const std::string& url,
                    const std::optional<Json>& body, std::chrono::seconds timeout);

}  // namespace quorvane::testing
