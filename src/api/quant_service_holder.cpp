/*
 * Serves one shared service per root: the held one is tested without the lock, then again under
 * it, so racing first callers share the first one built.
 */
#include "api/quant_service_holder.h"

namespace quorvane::api {

std::shared_ptr<quant::QuantLocalService> QuantServiceHolder::get(const std::filesystem::path& root,
                                                                  const Factory& make) {
  auto usable = [&root](const std::shared_ptr<const Held>& held) {
    return held != nullptr && held->root == root;
  };
  if (auto held = held_.load(); usable(held)) return held->service;
  MutexLock lock(creation_mutex_);
  if (auto held = held_.load(); usable(held)) return held->service;
  // Service and root are published as one object, so a reader cannot pair a service with another
  // root.
  auto created = std::make_shared<const Held>(Held{make(root), root});
  held_.store(created);
  return created->service;
}

}  // namespace quorvane::api
