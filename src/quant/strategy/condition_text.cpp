#include "quant/strategy/condition_text.h"

#include <array>
#include <cstdio>

#include "common/json_reading.h"

namespace quorvane::quant::strategy {
namespace {

struct DisplayWord {
  std::string_view key;
  std::string_view word;
};

constexpr std::array<DisplayWord, 6> kOperandNames = {{
    {"ma5", "5日均线"},
    {"ma20", "20日均线"},
    {"ma60", "60日均线"},
    {"close", "收盘价"},
    {"volume_ratio_20", "量能/20日均量"},
    {"drawdown_since_entry", "入场后回撤"},
}};

constexpr std::array<DisplayWord, 6> kOperatorWords = {{
    {"cross_up", "上穿"},
    {"cross_down", "下穿"},
    {"gt", ">"},
    {"gte", ">="},
    {"lt", "<"},
    {"lte", "<="},
}};

template <std::size_t N>
std::string display_word(const std::array<DisplayWord, N>& table, std::string_view key) {
  for (const auto& entry : table) {
    if (entry.key == key) return std::string(entry.word);
  }
  return std::string(key);
}

std::string operand_label(const Json& operand) {
  if (operand.is_string()) return display_word(kOperandNames, operand.get_ref<const std::string&>());
  if (operand.is_number()) return float_repr(operand.get<double>());
  return text_form(operand);
}

}  // namespace

std::string four_significant_digits(double value) {
  std::array<char, 32> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%.4g", value);
  return buffer.data();
}

std::string describe_condition(std::string_view op, const Json& left, const Json& right,
                               std::optional<double> left_value,
                               std::optional<double> right_value, bool passed) {
  const std::string values =
      left_value && right_value
          ? four_significant_digits(*left_value) + " / " + four_significant_digits(*right_value)
          : "--";
  return operand_label(left) + " " + display_word(kOperatorWords, op) + " " +
         operand_label(right) + "，当前 " + values + "，" + (passed ? "满足" : "未满足");
}

}  // namespace quorvane::quant::strategy
