#include "api/quant_service.h"

#include "common/error.h"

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
  held_.store(created);
  return created->service;
}

std::shared_ptr<quant::QuantLocalService> get_quant_service(const HostContext& context) {
  // Lives until exit. The engines are the process's own, so the first context's are everyone's.
  static QuantServiceSingleton* singleton =
      new QuantServiceSingleton([scripts = context.script_engine, plugins = context.plugin_runner,
                                 threads = context.thread_count](
                                    const std::filesystem::path& root) {
        return std::make_shared<quant::QuantLocalService>(root, scripts, plugins, threads);
      });
  return singleton->get(context.paths.quant_root);
}

Json parse_quant_payload(const Json& value, const Json& fallback) {
  if (value.is_null()) return fallback;
  if (value.is_object() || value.is_array()) return value;
  if (!value.is_string()) throw Error("payload must be JSON");
  const auto& text = value.get_ref<const std::string&>();
  if (text.empty()) return fallback;
  return parse_json(text);
}

}  // namespace quorvane::api
