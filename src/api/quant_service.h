// The host's QuantLocalService, created lazily for the data directory's quant root, and the
// reading of a quant operation's document argument.
#pragma once
#include <memory>

#include "api/host_context.h"
#include "common/json.h"
#include "quant/service/quant_local_service.h"

namespace quorvane::api {

// The context's service (shared by its copies) for its quant root, with its engines.
std::shared_ptr<quant::QuantLocalService> get_quant_service(const HostContext& context);

// Null or "" -> fallback; an object or array unchanged; other text parsed as JSON (any value);
// anything else fails with "payload must be JSON". Throws Error (parse failures carry the
// reader's message).
Json parse_quant_payload(const Json& value, const Json& fallback = Json::object());

}  // namespace quorvane::api
