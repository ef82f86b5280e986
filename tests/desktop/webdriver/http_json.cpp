#include "desktop/webdriver/http_json.h"

#include <curl/curl.h>

#include <memory>

namespace quorvane::testing {

namespace {

size_t collect(char* data, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

Json parsed_or_null(const std::string& text) {
  if (text.empty()) return nullptr;
  try {
    return parse_json(text);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

HttpReply http_json(const std::string& method, const std::string& url,
                    const std::optional<Json>& body, std::chrono::seconds timeout) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"),
      curl_slist_free_all);
  const std::string payload = body ? dump_json(*body) : std::string();
  std::string answer;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
  if (body) {
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, payload.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  }
  HttpReply reply;
  const CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    reply.failure = curl_easy_strerror(code);
    return reply;
  }
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  reply.body = parsed_or_null(answer);
  return reply;
}

}  // namespace quorvane::testing
