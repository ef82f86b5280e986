// The real platform: libcurl for HTTP, xdg-open for the desktop, posix_spawn for children.
#include "platform/system_platform.h"

#include <curl/curl.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/text.h"
#include "platform/address_guard.h"
#include "platform/spawn.h"

namespace quorvane::platform {

namespace {

constexpr const char* kDesktopOpener = "xdg-open";

bool has_desktop_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// ---- libcurl ----

struct CurlList {
  curl_slist* head = nullptr;
  ~CurlList() { curl_slist_free_all(head); }
  void add(const std::string& text) {
    curl_slist* grown = curl_slist_append(head, text.c_str());
    if (grown == nullptr) throw HttpError(HttpFailureKind::kOther, "out of memory");
    head = grown;
  }
};

struct Exchange {
  std::size_t max_body_bytes = 0;
  bool too_large = false;
  std::string body;
  std::string content_encoding;
  std::string reason;  // of the last status line
  const AddressGuard* guard = nullptr;
  std::string refused_address;  // the first address the guard refused
};

std::string trimmed(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

// prefix is lower case.
bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  return ascii_lower(text.substr(0, prefix.size())) == prefix;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  constexpr std::string_view kEncoding = "content-encoding:";
  if (starts_with_no_case(line, "http/")) {
    // "HTTP/1.1 503 Service Unavailable": a new response starts (the reason may be empty).
    const auto code_end = line.find(' ', line.find(' ') + 1);
    exchange->reason = code_end == std::string_view::npos ? "" : trimmed(line.substr(code_end));
    exchange->content_encoding.clear();
  } else if (starts_with_no_case(line, kEncoding)) {
    exchange->content_encoding = trimmed(line.substr(kEncoding.size()));
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t bytes = size * count;
  if (exchange->max_body_bytes > 0 && exchange->body.size() + bytes > exchange->max_body_bytes) {
    exchange->too_large = true;
    return 0;  // aborts the transfer
  }
  exchange->body.append(data, bytes);
  return bytes;
}

// Opens the socket of a connection only to an address the guard allows.
curl_socket_t open_guarded_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::optional<SocketAddress> target = socket_address_of(&address->addr);
  if (!target || !exchange->guard->allows(*target)) {
    if (exchange->refused_address.empty()) {
      exchange->refused_address = target ? address_text(*target) : "an unknown address family";
    }
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

HttpFailureKind failure_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return HttpFailureKind::kDns;
    case CURLE_OPERATION_TIMEDOUT: return HttpFailureKind::kTimeout;
    case CURLE_COULDNT_CONNECT: return HttpFailureKind::kRefused;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return HttpFailureKind::kTls;
    default: return HttpFailureKind::kOther;
  }
}

// The HTTP client's global set-up (its TLS library among it) runs before the first request,
// not at start: most runs of the program make none.
CURL* new_curl_handle() {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return curl_easy_init();
}

class CurlHandle {
 public:
  CurlHandle() : handle_(new_curl_handle()) {
    if (handle_ == nullptr) throw HttpError(HttpFailureKind::kOther, "cannot start the HTTP client");
  }
  ~CurlHandle() { curl_easy_cleanup(handle_); }
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  template <typename Value>
  void set(CURLoption option, Value value) {
    if (curl_easy_setopt(handle_, option, value) != CURLE_OK) {
      throw HttpError(HttpFailureKind::kOther, "unsupported HTTP client option");
    }
  }
  CURL* get() const { return handle_; }

 private:
  CURL* handle_;
};

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The roots of ca_file (else the client's built-in bundle) followed by those of extra_ca_file.
std::string trusted_roots_with_extra(const HttpClientOptions& options) {
  std::filesystem::path base = options.ca_file;
  if (base.empty()) {
    CurlHandle probe;
    char* built_in = nullptr;
    if (curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &built_in) == CURLE_OK && built_in) {
      base = built_in;
    }
  }
  std::string roots;
  std::error_code ignored;
  if (!base.empty() && std::filesystem::is_regular_file(base, ignored)) roots = file_text(base) + "\n";
  return roots + file_text(options.extra_ca_file);
}

class SystemPlatform final : public Platform {
 public:
  explicit SystemPlatform(HttpClientOptions options)
      : http_options_(std::move(options)), guard_(http_options_.connect_to) {
    if (!http_options_.extra_ca_file.empty()) trusted_roots_ = trusted_roots_with_extra(http_options_);
  }

  std::unique_ptr<ChildProcess> spawn(const ProcessOptions& options) override {
    return spawn_with_pipes(options);
  }

  bool open_with_desktop(const std::string& folder_or_url) override {
    if (!has_desktop_display()) return false;
    int pid = 0;
    try {
      pid = spawn_detached({kDesktopOpener, folder_or_url}, nullptr, {});
    } catch (const Error&) {
      return false;
    }
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();  // reap without blocking
    return true;
  }

  HttpResponse http_get(const HttpRequest& request) override;

 private:
  HttpClientOptions http_options_;
  AddressGuard guard_;
  std::string trusted_roots_;  // PEM text; set when extra roots are trusted
};

HttpResponse SystemPlatform::http_get(const HttpRequest& request) {
  CurlHandle curl;
  Exchange exchange;
  exchange.max_body_bytes = request.max_body_bytes;
  exchange.guard = &guard_;
  CurlList headers;
  for (const HttpHeader& header : request.headers) headers.add(header.name + ": " + header.value);
  CurlList connect_to;
  for (const std::string& entry : http_options_.connect_to) connect_to.add(entry);
  char error_text[CURL_ERROR_SIZE] = {};

  curl.set(CURLOPT_URL, request.url.c_str());
  curl.set(CURLOPT_HTTPGET, 1L);
  curl.set(CURLOPT_PROTOCOLS_STR, "http,https");
  curl.set(CURLOPT_FOLLOWLOCATION, 0L);
  curl.set(CURLOPT_SSL_VERIFYPEER, 1L);
  curl.set(CURLOPT_SSL_VERIFYHOST, 2L);
  curl.set(CURLOPT_NOSIGNAL, 1L);
  curl.set(CURLOPT_TIMEOUT, static_cast<long>(request.timeout.count()));
  curl.set(CURLOPT_HTTPHEADER, headers.head);
  curl.set(CURLOPT_HEADERFUNCTION, on_header);
  curl.set(CURLOPT_HEADERDATA, &exchange);
  curl.set(CURLOPT_WRITEFUNCTION, on_body);
  curl.set(CURLOPT_WRITEDATA, &exchange);
  curl.set(CURLOPT_ERRORBUFFER, error_text);
  curl.set(CURLOPT_OPENSOCKETFUNCTION, open_guarded_socket);
  curl.set(CURLOPT_OPENSOCKETDATA, &exchange);
  curl_blob roots{trusted_roots_.data(), trusted_roots_.size(), CURL_BLOB_NOCOPY};
  if (!trusted_roots_.empty()) {
    curl.set(CURLOPT_CAINFO_BLOB, &roots);
  } else if (!http_options_.ca_file.empty()) {
    curl.set(CURLOPT_CAINFO, http_options_.ca_file.c_str());
  }
  if (connect_to.head != nullptr) curl.set(CURLOPT_CONNECT_TO, connect_to.head);

  const CURLcode code = curl_easy_perform(curl.get());
  if (exchange.too_large) {
    throw HttpError(HttpFailureKind::kTooLarge,
                    "response larger than " + std::to_string(request.max_body_bytes) + " bytes");
  }
  if (code != CURLE_OK && !exchange.refused_address.empty()) {
    throw HttpError(HttpFailureKind::kRefused,
                    "connection refused: " + exchange.refused_address + " is not a public address");
  }
  if (code != CURLE_OK) {
    const std::string text = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    throw HttpError(failure_of(code), text);
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    throw HttpError(HttpFailureKind::kHttpStatus,
                    "HTTP Error " + std::to_string(status) + ": " + exchange.reason, status);
  }
  return HttpResponse{status, std::move(exchange.content_encoding), std::move(exchange.body)};
}

}  // namespace

std::shared_ptr<Platform> make_system_platform(HttpClientOptions http_options) {
  return std::make_shared<SystemPlatform>(std::move(http_options));
}

}  // namespace quorvane::platform
