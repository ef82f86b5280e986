// The TypeScript declaration of every host operation, made from the operation table, so that the
// pages' type check fails when an operation is renamed, removed or its parameters re-ordered.
// The pages keep the generated text in web/src/host/operations.generated.ts; a test compares it.
#pragma once
#include <string>
#include <vector>

#include "api/operation.h"

namespace quorvane::api {

std::string typescript_declaration(const std::vector<Operation>& operations);

}  // namespace quorvane::api
