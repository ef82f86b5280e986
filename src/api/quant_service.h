// The one QuantLocalService of the process, created lazily for the data directory's quant root,
// and the reading of a quant operation's document argument.
#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "api/host_context.h"
#include "common/json.h"
#include "quant/service/quant_local_service.h"

namespace quorvane::api {

class QuantServiceSingleton {
 public:
  using Factory =
      std::function<std::shared_ptr<quant::QuantLocalService>(const std::filesystem::path& root)>;

  // The factory builds a service for a root; by default a real QuantLocalService.
  explicit QuantServiceSingleton(Factory factory = {});

  // The service for root: created on first need (or when the root changed) under the lock, the
  // condition tested again under it. A creation failure propagates and leaves the holder as it
  // was, so the next call tries again.
  std::shared_ptr<quant::QuantLocalService> get(const std::filesystem::path& root);

 private:
  struct Held {
    std::shared_ptr<quant::QuantLocalService> service;
    std::filesystem::path root;
  };

  Factory factory_;
  std::mutex creation_mutex_;
  std::atomic<std::shared_ptr<const Held>> held_;  // written only under creation_mutex_
};

// The process-wide service for the context's quant root.
std::shared_ptr<quant::QuantLocalService> get_quant_service(const HostContext& context);

// Null or "" -> fallback; an object or array unchanged; other text parsed as JSON (any value);
// anything else fails with "payload must be JSON". Throws Error (parse failures carry the
// reader's message).
Json parse_quant_payload(const Json& value, const Json& fallback = Json::object());

}  // namespace quorvane::api
