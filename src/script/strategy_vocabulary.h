// The fixed vocabulary of inline-script strategies: their size limit, the builtins they see, the
// ctx methods and fields they may use and the syntax they may not.
#pragma once
#include <array>
#include <cstddef>
#include <string_view>

namespace quorvane::script {

// Longest script, in code points of the cleaned text.
inline constexpr std::size_t kPythonStrategyMaxChars = 8000;
// File name under which scripts are compiled; it shows in run-time and compile-time messages.
inline constexpr const char* kPythonStrategyFileName = "<quorvane-python-strategy>";

inline constexpr std::array<std::string_view, 8> kPythonStrategyAllowedBuiltins = {
    "abs", "bool", "float", "int", "len", "max", "min", "round"};

inline constexpr std::array<std::string_view, 10> kPythonStrategyContextMethods = {
    "value", "prev", "has", "cross_up", "cross_down", "gt", "gte", "lt", "lte", "between"};

inline constexpr std::array<std::string_view, 14> kPythonStrategyContextFields = {
    "low",           "high",           "open",          "close",
    "amount",        "volume",         "turnover",      "return_20",
    "change_pct",    "entry_price",    "position_qty",  "volume_ratio_20",
    "highest_since_entry", "drawdown_since_entry"};

inline constexpr std::array<std::string_view, 24> kPythonStrategyDisallowedNodes = {
    "AsyncFor", "AsyncFunctionDef", "AsyncWith", "Await",     "ClassDef",  "Delete",
    "DictComp", "For",              "GeneratorExp", "Global", "Import",    "ImportFrom",
    "Lambda",   "ListComp",         "Match",     "NamedExpr", "Nonlocal",  "Raise",
    "SetComp",  "Try",              "While",     "With",      "Yield",     "YieldFrom"};

// ma or volume_ma followed by decimal digits whose value is 2 to 250 (leading zeros allowed).
bool is_mean_name(std::string_view name);
// A context field: one of the fourteen names or a mean name.
bool is_python_indicator_name(std::string_view name);
bool is_context_method(std::string_view name);
bool is_allowed_builtin(std::string_view name);
bool is_disallowed_node(std::string_view kind);

}  // namespace quorvane::script
