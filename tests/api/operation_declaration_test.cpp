/*
 * Compares the TypeScript text generated from the operation table with the copy committed under
 * web, then spot-checks three of its lines. Both tests generate the text afresh from
 * operation_list(), so a changed operation fails the first test until the committed file is
 * regenerated.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/operation_declaration.h"
#include "api/quorvane_api.h"

namespace quorvane::api {
namespace {

// The pages type-check their calls against the committed declaration; it must be the table's.
TEST(OperationDeclarationTest, CommittedPageDeclarationMatchesTheOperationTable) {
  const auto committed = std::filesystem::path(QUORVANE_TEST_SOURCES).parent_path() / "web" /
                         "src" / "host" / "operations.generated.ts";
  // Binary mode leaves line endings untouched, since the comparison below is byte for byte.
  std::ifstream in(committed, std::ios::binary);
  ASSERT_TRUE(in) << committed;
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), typescript_declaration(operation_list()))
      << "regenerate with: quorvane-cli ops --typescript > web/src/host/operations.generated.ts";
}

// TypeScript allows no required parameter after an optional one, so every parameter from the first
// defaulted one onwards takes a "?".
TEST(OperationDeclarationTest, DefaultsMakeTheirParameterAndTheRestOptional) {
  const std::string text = typescript_declaration(operation_list());
  EXPECT_NE(text.find("  http_get(url: HostArgument, quiet?: HostArgument, timeout_seconds?: "
                      "HostArgument, max_attempts?: HostArgument): Promise<string>;\n"),
            std::string::npos);
  EXPECT_NE(text.find("  save_dashboard_state(state_json: HostArgument): Promise<boolean>;\n"),
            std::string::npos);
  EXPECT_NE(text.find("  js_log: { params: [\"level\",\"message\"], defaults: {}, answer: \"none\" },\n"),
            std::string::npos);
}

}  // namespace
}  // namespace quorvane::api
