/*
 * Keeps the last built quant service for the whole process and builds a new one when another root
 * is asked for.
 */
#include "api/quant_service_singleton.h"

namespace quorvane::api {

namespace {

std::shared_ptr<quant::QuantLocalService> make_real_service(const std::filesystem::path& root) {
  return std::make_shared<quant::QuantLocalService>(root);
}

}  // namespace

QuantServiceSingleton::QuantServiceSingleton(Factory factory)
    : factory_(factory ? std::move(factory) : Factory(make_real_service)) {}

std::shared_ptr<quant::QuantLocalService> QuantServiceSingleton::get(
    const std::filesystem::path& root) {
  auto usable = [&root](const std::shared_ptr<const Held>& held) {
    return held != nullptr && held->root == root;
  };
  if (auto held = held_.load(); usable(held)) return held->service;
  std::lock_guard lock(creation_mutex_);
  if (auto held = held_.load(); usable(held)) return held->service;
  auto created = std::make_shared<const Held>(Held{factory_(root), root});
  // Stored only after factory_ has returned, so an exception from it leaves held_ unchanged.
  held_.store(created);
  return created->service;
}

// Contexts with different roots share this one holder, so each change of root builds a new
// service; earlier callers keep theirs through the shared_ptr.
std::shared_ptr<quant::QuantLocalService> get_quant_service(const HostContext& context) {
  static QuantServiceSingleton* singleton = new QuantServiceSingleton;  // lives until exit
  return singleton->get(context.quant_root);
}

}  // namespace quorvane::api
