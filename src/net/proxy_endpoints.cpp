#include "net/proxy_endpoints.h"

#include "common/error.h"
#include "net/build_settings.h"  // generated: kProxyHosts, kRefererSites

namespace quorvane::net {

namespace {

struct Row {
  const char* path_prefix;
  RefererRule referer;
  bool plain_http;
  bool data_site;
};

// The fixed part of the allow-list; the host of each row is a build setting.
constexpr Row kRows[] = {
    {"/api/qt/", RefererRule::kDataSite, false, false},          // quote push
    {"/api/qt/", RefererRule::kDataSite, false, false},          // delayed quote push
    {"/getTopicZTPool", RefererRule::kDataSite, false, false},   // limit-up pool (topic)
    {"/api/qt/", RefererRule::kDataSite, false, false},          // quote push, second node
    {"/api/qt/", RefererRule::kDataSite, false, false},          // historical quotes (K-line)
    {"/dc/ZJLX/", RefererRule::kFundFlowPage, false, false},     // fund flow, mobile pages
    {"/api/data/v1/get", RefererRule::kDataSite, false, false},  // data-centre web API
    {"/dataapi/dcrl/dstx", RefererRule::kDataSite, false, true}, // data site, event reminders
    {"/search/jsonp", RefererRule::kSearchSite, false, false},   // web search (JSONP)
    {"/api/", RefererRule::kSearchSite, false, false},           // search adapter
    {"/api/", RefererRule::kSearchSite, false, false},           // search API
    {"/list=", RefererRule::kSinaSite, false, false},            // Sina real-time quotes
    {"/quotes_service/api/json_v2.php/", RefererRule::kSinaSite, false, false},
    {"/q=", RefererRule::kTencentSite, false, false},            // Tencent quotes
    {"/appstock/app/fqkline/get", RefererRule::kTencentSite, false, false},
    {"/dataapi/limit_up/limit_up_pool", RefererRule::kLimitUpPage, false, false},
    {"/api/stock/finance/", RefererRule::kOwnRoot, false, false},
    {"/sj/ccpm/", RefererRule::kOwnRootPlain, true, false},      // futures exchange rankings
};

constexpr std::size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);
static_assert(sizeof(kProxyHosts) / sizeof(kProxyHosts[0]) == kRowCount,
              "QUORVANE_PROXY_HOSTS needs one host per allow-list row");

std::string root_of(std::string_view scheme, std::string_view host) {
  return std::string(scheme) + "://" + std::string(host) + "/";
}

}  // namespace

std::vector<ProxyEndpoint> shipped_endpoints_with_hosts(const std::vector<std::string>& hosts) {
  if (hosts.size() != kRowCount) throw Error("one host per allow-list row is needed");
  std::vector<ProxyEndpoint> endpoints;
  for (std::size_t i = 0; i < kRowCount; ++i) {
    const Row& row = kRows[i];
    endpoints.push_back({hosts[i], row.path_prefix, row.referer, row.plain_http, row.data_site});
  }
  return endpoints;
}

const ProxySettings& shipped_proxy_settings() {
  static const ProxySettings settings = [] {
    ProxySettings s;
    s.endpoints = shipped_endpoints_with_hosts(
        std::vector<std::string>(std::begin(kProxyHosts), std::end(kProxyHosts)));
    s.sina_site = kRefererSites[0];
    s.tencent_site = kRefererSites[1];
    s.search_site = kRefererSites[2];
    return s;
  }();
  return settings;
}

std::string referer_for(const ProxySettings& settings, std::string_view host) {
  std::string data_site;
  const ProxyEndpoint* deciding = nullptr;
  for (const ProxyEndpoint& e : settings.endpoints) {
    if (e.data_site && data_site.empty()) data_site = e.host;
    if (e.host == host && (deciding == nullptr || e.referer < deciding->referer)) deciding = &e;
  }
  const RefererRule rule = deciding == nullptr ? RefererRule::kDataSite : deciding->referer;
  switch (rule) {
    case RefererRule::kSinaSite: return root_of("https", settings.sina_site);
    case RefererRule::kTencentSite: return root_of("https", settings.tencent_site);
    case RefererRule::kFundFlowPage: return "https://" + deciding->host + "/dc/zjlx/block";
    case RefererRule::kSearchSite: return root_of("https", settings.search_site);
    case RefererRule::kLimitUpPage:
      return "https://" + deciding->host + "/datacenterph/limitup/limtupInfo.html";
    case RefererRule::kOwnRoot: return root_of("https", deciding->host);
    case RefererRule::kOwnRootPlain: return root_of("http", deciding->host);
    case RefererRule::kDataSite: break;
  }
  return root_of("https", data_site);
}

}  // namespace quorvane::net
