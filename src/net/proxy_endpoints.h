// The market-data allow-list: (host, path prefix) rows, the referer each provider expects and the
// sites those referers name. The shipped values are build settings (CMakeLists.txt); tests make
// their own.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::net {

// Which referer a row's host gets; when a host has rows of several rules, the first rule in
// this order decides.
enum class RefererRule {
  kSinaSite,        // the Sina Finance web site root
  kTencentSite,     // the Tencent stock web site root
  kFundFlowPage,    // "/dc/zjlx/block" on the row's own host
  kSearchSite,      // the East Money search web site root
  kLimitUpPage,     // "/datacenterph/limitup/limtupInfo.html" on the row's own host
  kOwnRoot,         // the root of the row's own host, over https
  kOwnRootPlain,    // the root of the row's own host, over plain http
  kDataSite,        // the East Money data web site root (the host of the data-site row)
};

struct ProxyEndpoint {
  std::string host;         // exact, lower case, without a trailing dot
  std::string path_prefix;  // a plain text prefix of the decoded path
  RefererRule referer;
  bool plain_http = false;  // also reachable over http (only the futures exchange's row)
  bool data_site = false;   // its host is the East Money data site (the default referer)
};

struct ProxySettings {
  std::vector<ProxyEndpoint> endpoints;  // in order
  std::string sina_site;                 // host names of the referer sites
  std::string tencent_site;
  std::string search_site;
};

// The shipped allow-list and referer sites.
const ProxySettings& shipped_proxy_settings();

// The endpoints with these hosts, row by row, in the shipped order; tests build their own lists.
std::vector<ProxyEndpoint> shipped_endpoints_with_hosts(const std::vector<std::string>& hosts);

// The referer header for a host on the list (the default referer for any other host).
std::string referer_for(const ProxySettings& settings, std::string_view host);

}  // namespace quorvane::net
