// A mapping of host names to a server on this machine, written as text by a test
// ("HOST=ADDRESS:PORT, ..."), turned into the HTTP client's connection overrides.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::platform {

// Entries "HOST=ADDRESS:PORT" separated by commas or line breaks, blanks around them ignored;
// HOST "*" stands for every name in hosts, other names are lower-cased. ADDRESS must be a
// loopback literal (127.x.y.z, [::1]) and PORT 1..65535. Answers "HOST::ADDRESS:PORT" overrides
// (any port of HOST); throws Error naming the first entry that breaks the form.
std::vector<std::string> connection_overrides(std::string_view mapping,
                                              const std::vector<std::string>& hosts);

}  // namespace quorvane::platform
