// Test fixture: a real HTTPS server on 127.0.0.1 with a certificate of a test CA made for the
// run, answering like the market-data providers (tests/fixtures/providers/routes.json) and the
// network tests' fixed answers, and a platform that trusts that CA and reaches the test host
// names on that server.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/proxy_endpoints.h"
#include "platform/system_platform.h"
#include "support/temp_dir.h"

namespace quorvane::testing {

// One host per allow-list row; the rows' prefixes and referer rules are the shipped ones.
inline const std::vector<std::string> kTestProxyHosts = {
    "quote.test",  "delay.test",  "topic.test",  "node.test",  "kline.test",  "flow.test",
    "center.test", "data.test",   "jsonp.test",  "adapt.test", "search.test", "sina.test",
    "vip.test",    "tencent.test", "fq.test",    "ths.test",   "basic.test",  "cffex.test"};

// The hosts the server's certificate names by default: the K-line services' among them.
inline const std::vector<std::string> kServedTestHosts = {
    "quote.test", "cffex.test", "sina.test", "update.test", "elsewhere.test",
    "kline.test", "fq.test",    "vip.test"};

inline net::ProxySettings test_proxy_settings() {
  net::ProxySettings settings;
  settings.endpoints = net::shipped_endpoints_with_hosts(kTestProxyHosts);
  settings.sina_site = "sina-site.test";
  settings.tencent_site = "tencent-site.test";
  settings.search_site = "search-site.test";
  return settings;
}

// Every host of the shipped allow-list, once each, in row order.
inline std::vector<std::string> shipped_proxy_hosts() {
  std::vector<std::string> hosts;
  for (const net::ProxyEndpoint& row : net::shipped_proxy_settings().endpoints) {
    if (std::find(hosts.begin(), hosts.end(), row.host) == hosts.end()) hosts.push_back(row.host);
  }
  return hosts;
}

class HttpsServer {
 public:
  // A server whose certificate names served_hosts; routes are the files of provider answers
  // (none: the shared table of tests/fixtures/providers).
  explicit HttpsServer(const std::vector<std::string>& served_hosts = kServedTestHosts,
                       const std::vector<std::filesystem::path>& routes = {}) {
    const std::string d = dir_.path().string();
    std::string names;
    for (const std::string& host : served_hosts) {
      names += std::string(names.empty() ? "" : ",") + "DNS:" + host;
    }
    const std::string quiet = " >/dev/null 2>&1";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string commands[] = {
        "openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d +
            "/ca.pem -days 2 -subj /CN=QuorvaneTestCA",
        "openssl req" + ec + " -keyout " + d + "/server.key -out " + d +
            "/server.csr -subj /CN=" + served_hosts.front(),
        "openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
            "/ca.key -CAcreateserial -out " + d + "/server.pem -days 2 -extfile " + d +
            "/ext.cnf",
    };
    write_text(dir_.path() / "ext.cnf", "subjectAltName=" + names + "\n");
    for (const std::string& command : commands) {
      if (std::system((command + quiet).c_str()) != 0) throw std::runtime_error(command);
    }
    std::vector<std::string> args = {"/usr/bin/python3.11",
                                     QUORVANE_TEST_SOURCES "/net/https_test_server.py",
                                     d + "/server.pem", d + "/server.key", request_log()};
    for (const std::filesystem::path& file : routes) args.push_back(file.string());
    auto starter = platform::make_system_platform();
    server_ = starter->spawn({args, {}, {}});
    char c = 0;
    while (::read(server_->stdout_fd(), &c, 1) == 1 && c != '\n') port_ += c;
    if (port_.empty()) throw std::runtime_error("the test server did not start");
  }
  ~HttpsServer() { server_->close_stdin(); }

  // The real platform with every test host reaching this server, trusting the test CA unless
  // told to keep to the system's roots.
  std::shared_ptr<platform::Platform> platform(bool trust_test_ca = true) const {
    platform::HttpClientOptions options;
    if (trust_test_ca) options.ca_file = ca_file();
    std::vector<std::string> hosts = kServedTestHosts;
    hosts.push_back("unknown-ca.test");  // reaches the server, but is not in its certificate
    for (const std::string& host : hosts) {
      options.connect_to.push_back(host + ":443:127.0.0.1:" + port_);
    }
    return platform::make_system_platform(options);
  }

  std::filesystem::path ca_file() const { return dir_.path() / "ca.pem"; }
  const std::string& port() const { return port_; }
  // The window's mapping in automation mode (QUORVANE_AUTOMATION_RESOLVE): every allow-listed
  // host name to this server.
  std::string automation_mapping() const { return "*=127.0.0.1:" + port_; }

  std::string request_log() const { return (dir_.path() / "requests.log").string(); }
  // The logged requests: "path referer user-agent" per line.
  std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    std::istringstream in(read_text(request_log()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  TempDir dir_;
  std::unique_ptr<platform::ChildProcess> server_;
  std::string port_;
};

}  // namespace quorvane::testing
