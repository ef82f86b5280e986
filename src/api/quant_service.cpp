#include "api/quant_service.h"

#include "common/error.h"

namespace quorvane::api {

std::shared_ptr<quant::QuantLocalService> get_quant_service(const HostContext& context) {
  return context.quant_service->get(context.paths.quant_root, [&context](const auto& root) {
    return std::make_shared<quant::QuantLocalService>(root, context.script_engine,
                                                      context.plugin_runner, context.thread_count);
  });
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
