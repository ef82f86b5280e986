// The shape of one host operation: positional JSON arguments in, one of four answer forms out.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace quorvane::api {

struct HostContext;  // paths and shared objects the operations need; see host_context.h

// What a page receives.
struct Answer {
  enum class Kind { json_text, plain_text, boolean, none };
  Kind kind = Kind::none;
  std::string text;  // json_text / plain_text
  bool flag = false; // boolean

  static Answer json(const Json& document);  // serialised compact, non-ASCII kept
  static Answer json_raw(std::string text);  // already serialised JSON text
  static Answer plain(std::string text);
  static Answer boolean(bool value);
  static Answer nothing();
};

// Arguments as the page passed them, padded with the operation's defaults (one per parameter).
using Args = std::vector<Json>;
using Handler = std::function<Answer(const HostContext&, const Args&)>;
using HandlerMap = std::map<std::string, Handler, std::less<>>;

// Each area registers the handlers of its operations under their names.
void register_host_operations(HandlerMap& handlers);   // js_log, paths, version, open-folder
void register_store_operations(HandlerMap& handlers);  // the JSON stores
void register_quant_operations(HandlerMap& handlers);  // the quant workbench
void register_update_operations(HandlerMap& handlers); // update check (later)
void register_proxy_operations(HandlerMap& handlers);  // http_get (later)

}  // namespace quorvane::api
