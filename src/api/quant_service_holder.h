// The quant service of one host: created on first need for the data directory's quant root and
// shared by every copy of the host's context.
#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "common/mutex.h"

namespace quorvane::quant {
class QuantLocalService;
}

namespace quorvane::api {

class QuantServiceHolder {
 public:
  using Factory =
      std::function<std::shared_ptr<quant::QuantLocalService>(const std::filesystem::path& root)>;

  // The service for root: made by make on first need (or when the root changed) under the lock,
  // the condition tested again under it. A creation failure propagates and leaves the holder as
  // it was, so the next call tries again.
  std::shared_ptr<quant::QuantLocalService> get(const std::filesystem::path& root,
                                                const Factory& make);

 private:
  struct Held {
    std::shared_ptr<quant::QuantLocalService> service;
    std::filesystem::path root;
  };

  Mutex creation_mutex_;
  std::atomic<std::shared_ptr<const Held>> held_;  // written only under creation_mutex_
};

}  // namespace quorvane::api
