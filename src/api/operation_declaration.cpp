#include "api/operation_declaration.h"

#include <fmt/format.h>

namespace quorvane::api {

namespace {

constexpr const char* kPreamble =
    "// The host object's operations, generated from the host's operation table by\n"
    "// `quorvane-cli ops --typescript`; a host test fails when this file differs. Do not edit.\n"
    "\n"
    "/** An argument as a page passes it: JSON text, a number, a boolean, null or a parsed value. */\n"
    "export type HostArgument = string | number | boolean | null | object;\n"
    "\n"
    "/** json: JSON text; text: plain text; boolean: true/false; none: null. */\n"
    "export type AnswerKind = \"json\" | \"text\" | \"boolean\" | \"none\";\n"
    "\n";

const char* answer_kind_name(Answer::Kind kind) {
  switch (kind) {
    case Answer::Kind::json_text: return "json";
    case Answer::Kind::plain_text: return "text";
    case Answer::Kind::boolean: return "boolean";
    case Answer::Kind::none: return "none";
  }
  return "none";
}

const char* answer_type(Answer::Kind kind) {
  switch (kind) {
    case Answer::Kind::json_text:
    case Answer::Kind::plain_text: return "string";
    case Answer::Kind::boolean: return "boolean";
    case Answer::Kind::none: return "null";
  }
  return "null";
}

// One entry of the table of operations: parameters, defaults and answer kind.
std::string table_entry(const Operation& operation) {
  Json params = Json::array();
  Json defaults = Json::object();
  for (const Parameter& p : operation.parameters) {
    params.push_back(p.name);
    if (p.fallback) defaults[p.name] = *p.fallback;
  }
  return fmt::format("  {}: {{ params: {}, defaults: {}, answer: \"{}\" }},\n", operation.name,
                     dump_json(params), dump_json(defaults), answer_kind_name(operation.answer));
}

// One method of the HostApi interface; a parameter with a default, and every one after it, is
// optional.
std::string method_signature(const Operation& operation) {
  std::string text = "  " + operation.name + "(";
  bool optional = false;
  for (std::size_t i = 0; i < operation.parameters.size(); ++i) {
    const Parameter& p = operation.parameters[i];
    optional = optional || p.fallback.has_value();
    if (i > 0) text += ", ";
    text += p.name + (optional ? "?" : "") + ": HostArgument";
  }
  return text + "): Promise<" + answer_type(operation.answer) + ">;\n";
}

}  // namespace

std::string typescript_declaration(const std::vector<Operation>& operations) {
  std::string text = kPreamble;
  text += "export const hostOperations = {\n";
  for (const Operation& operation : operations) text += table_entry(operation);
  text += "} as const;\n\n";
  text += "export type OperationName = keyof typeof hostOperations;\n\n";
  text += "/** window.QuorvaneAPI: one method per operation, positional arguments. */\n";
  text += "export interface HostApi {\n";
  for (const Operation& operation : operations) text += method_signature(operation);
  text += "}\n";
  return text;
}

}  // namespace quorvane::api
