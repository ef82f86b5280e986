#include "quant/warehouse/batch_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "common/error.h"

namespace quorvane::quant::warehouse {
namespace {

// The text is not in the plain form here: the document reader takes over.
struct NotPlain {};

// Nesting depths as the document reader counts them: the list, an item, a row.
constexpr int kListDepth = 1;
constexpr int kItemDepth = 2;
constexpr int kRowDepth = 4;

enum class ItemKey { kCode, kName, kBars, kRows, kOther };

ItemKey item_key(std::string_view key) {
  if (key == "code") return ItemKey::kCode;
  if (key == "name") return ItemKey::kName;
  if (key == "bars") return ItemKey::kBars;
  if (key == "rows") return ItemKey::kRows;
  return ItemKey::kOther;
}

std::optional<std::size_t> bar_key(std::string_view key) {
  for (std::size_t i = 0; i < kBarKeyCount; ++i) {
    if (kBarKeyNames[i] == key) return i;
  }
  return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number token's value as the document reader gives it: a whole number as an integer when it
// fits, else the nearest double (an overflow infinite, an underflow zero).
Json number_value(std::string_view token, bool is_float) {
  const char* end = token.data() + token.size();
  if (!is_float) {
    std::int64_t as_signed = 0;
    auto read = std::from_chars(token.data(), end, as_signed);
    if (read.ec == std::errc() && read.ptr == end) return Json(as_signed);
    std::uint64_t as_unsigned = 0;
    read = std::from_chars(token.data(), end, as_unsigned);
    if (read.ec == std::errc() && read.ptr == end) return Json(as_unsigned);
  }
  double value = 0.0;
  if (std::from_chars(token.data(), end, value).ec == std::errc::result_out_of_range) {
    const bool underflow = token.find("e-") != std::string_view::npos ||
                           token.find("E-") != std::string_view::npos;
    value = underflow ? 0.0 : HUGE_VAL;
    if (token[0] == '-') value = -value;
  }
  return Json(value);
}

}  // namespace

// A strict reader of the plain form; every doubt throws NotPlain.
class BatchTextReader::Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Opens the list. False when it is empty (and closed).
  bool open() {
    skip_blanks();
    expect('[');
    skip_blanks();
    return !close_list_if_ending();
  }

  // Reads one item and what follows it; false when the list ended after it.
  bool item(bool keep, PlainBatchItem& out) {
    if (keep) {
      read_item(out);
    } else {
      skip_value(kListDepth);
    }
    skip_blanks();
    if (close_list_if_ending()) return false;
    expect(',');
    skip_blanks();
    return true;
  }

 private:
  char peek() const {
    if (pos_ >= text_.size()) throw NotPlain{};
    return text_[pos_];
  }

  void expect(char c) {
    if (peek() != c) throw NotPlain{};
    ++pos_;
  }

  void skip_blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // After "]" only blanks may follow.
  bool close_list_if_ending() {
    if (pos_ >= text_.size() || text_[pos_] != ']') return false;
    ++pos_;
    skip_blanks();
    if (pos_ != text_.size()) throw NotPlain{};
    return true;
  }

  // The text of a string without escapes or control characters; ascii_only refuses any byte
  // of 0x80 or above too.
  std::string_view plain_string(bool ascii_only) {
    expect('"');
    const std::size_t start = pos_;
    while (true) {
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') break;
      if (c == '\\' || c < 0x20 || (ascii_only && c >= 0x80)) throw NotPlain{};
      ++pos_;
    }
    return text_.substr(start, pos_++ - start);
  }

  // A whole string token, escapes included, read by the document reader.
  Json string_token() {
    const std::size_t start = pos_;
    expect('"');
    while (peek() != '"') pos_ += peek() == '\\' ? 2 : 1;
    ++pos_;
    try {
      return parse_json(text_.substr(start, pos_ - start));
    } catch (const Error&) {
      throw NotPlain{};
    }
  }

  std::size_t digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    return pos_ - start;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, not followed by another digit.
  Json number() {
    const std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (!is_digit(peek())) throw NotPlain{};
    if (text_[pos_] == '0') {
      ++pos_;
    } else {
      digits();
    }
    bool is_float = false;
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) throw NotPlain{};
      is_float = true;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (digits() == 0) throw NotPlain{};
      is_float = true;
    }
    if (pos_ < text_.size() && (is_digit(text_[pos_]) || text_[pos_] == '.')) throw NotPlain{};
    return number_value(text_.substr(start, pos_ - start), is_float);
  }

  bool word(std::string_view literal) {
    if (text_.substr(pos_, literal.size()) != literal) return false;
    pos_ += literal.size();
    return true;
  }

  // A string (ASCII, no escapes), number, true, false or null.
  Json scalar() {
    const char c = peek();
    if (c == '"') return Json(std::string(plain_string(true)));
    if (c == '-' || is_digit(c)) return number();
    if (word("true")) return Json(true);
    if (word("false")) return Json(false);
    if (word("null")) return Json(nullptr);
    throw NotPlain{};
  }

  // Any value, checked and passed over without recursion; depth is that of its container.
  void skip_value(int depth) {
    std::vector<char> closers;  // of the open containers
    do {
      skip_blanks();
      const char c = peek();
      if (c == '{' || c == '[') {
        if (depth + static_cast<int>(closers.size()) + 1 >= kMaxJsonNestingDepth) throw NotPlain{};
        ++pos_;
        skip_blanks();
        closers.push_back(c == '{' ? '}' : ']');
        if (peek() == closers.back()) {
          ++pos_;
          closers.pop_back();
        } else if (c == '{') {
          skip_member_name();
          continue;  // its value comes next
        } else {
          continue;
        }
      } else if (c == '"') {
        string_token();
      } else {
        scalar();
      }
      close_containers(closers);
    } while (!closers.empty());
  }

  void skip_member_name() {
    plain_string(false);
    skip_blanks();
    expect(':');
  }

  // After a value inside the open containers: closes those that end, then steps past a comma
  // (and the next member's name) when one follows.
  void close_containers(std::vector<char>& closers) {
    while (!closers.empty()) {
      skip_blanks();
      if (peek() == closers.back()) {
        ++pos_;
        closers.pop_back();
        continue;
      }
      expect(',');
      skip_blanks();
      if (closers.back() == '}') skip_member_name();
      return;
    }
  }

  // The members of an object, name by name: at each, member(name) reads the value.
  template <typename Member>
  void members(Member&& member) {
    expect('{');
    skip_blanks();
    if (peek() == '}') {
      ++pos_;
      return;
    }
    while (true) {
      const std::string_view name = plain_string(false);
      skip_blanks();
      expect(':');
      skip_blanks();
      member(name);
      skip_blanks();
      if (peek() == '}') {
        ++pos_;
        return;
      }
      expect(',');
      skip_blanks();
    }
  }

  void read_item(PlainBatchItem& out) {
    out = PlainBatchItem();
    std::array<bool, 4> seen{};
    std::optional<BarRowCleaner> bars, rows;
    bool bars_given = false;
    members([&](std::string_view name) {
      const ItemKey key = item_key(name);
      if (key == ItemKey::kOther) return skip_value(kItemDepth);
      if (std::exchange(seen[static_cast<std::size_t>(key)], true)) throw NotPlain{};
      if (key == ItemKey::kCode || key == ItemKey::kName) {
        const char c = peek();
        if (c == '{' || c == '[') throw NotPlain{};
        (key == ItemKey::kCode ? out.code : out.name) = c == '"' ? string_token() : scalar();
        return;
      }
      bars_given = bars_given || key == ItemKey::kBars;
      (key == ItemKey::kBars ? bars : rows) = row_list();
    });
    out.rows = std::move(bars_given ? bars : rows);
  }

  // The cleaning of a list of rows; nullopt for a value that is not a list.
  std::optional<BarRowCleaner> row_list() {
    if (peek() != '[') {
      skip_value(kItemDepth);
      return std::nullopt;
    }
    BarRowCleaner cleaner;
    ++pos_;
    skip_blanks();
    if (peek() == ']') {
      ++pos_;
      return cleaner;
    }
    while (true) {
      cleaner.add(row());
      skip_blanks();
      if (peek() == ']') {
        ++pos_;
        return cleaner;
      }
      expect(',');
      skip_blanks();
    }
  }

  // One row: an object whose known members hold scalars.
  const BarFields& row() {
    fields_.fill(nullptr);
    members([&](std::string_view name) {
      const std::optional<std::size_t> key = bar_key(name);
      if (!key) return skip_value(kRowDepth);
      if (fields_[*key] != nullptr) throw NotPlain{};
      values_[*key] = scalar();
      fields_[*key] = &values_[*key];
    });
    return fields_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::array<Json, kBarKeyCount> values_;
  BarFields fields_{};
};

BatchTextReader::BatchTextReader(std::string_view text)
    : scanner_(std::make_unique<Scanner>(text)), text_(text) {
  try {
    if (!scanner_->open()) scanner_.reset();  // an empty list
  } catch (const NotPlain&) {
    scanner_.reset();
    rest_ = std::make_unique<JsonListReader>(text);
  }
}

BatchTextReader::~BatchTextReader() = default;

bool BatchTextReader::next(bool keep, PlainBatchItem& plain, const Json*& element) {
  element = nullptr;
  if (scanner_ != nullptr) {
    try {
      if (!scanner_->item(keep, plain)) scanner_.reset();  // that was the last item
      ++items_read_;
      return true;
    } catch (const NotPlain&) {
      scanner_.reset();
      rest_ = std::make_unique<JsonListReader>(text_);
      for (std::size_t i = 0; i < items_read_; ++i) {
        if (rest_->next() == nullptr) return false;
      }
    }
  }
  if (rest_ == nullptr) return false;
  element = rest_->next();
  return element != nullptr;
}

}  // namespace quorvane::quant::warehouse
