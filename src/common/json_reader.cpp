// Tolerant JSON reader: the standard grammar plus NaN, Infinity and -Infinity. Error messages
// name the position as "line L column C (char N)", counting characters, not bytes.
#include <algorithm>
#include <charconv>
#include <deque>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "common/json_members.h"
#include "common/text.h"

namespace quorvane {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Json read_document() {
    skip_blanks();
    Json value = read_value(0);
    check_end();
    return value;
  }

  // Element by element reading of a document that is one list (see JsonListReader).
  void open_list() {
    skip_blanks();
    if (pos_ >= text_.size() || text_[pos_] != '[') fail("Expecting value", pos_);
    ++pos_;
    skip_blanks();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      check_end();
      list_done_ = true;
    }
  }

  bool list_done() const { return list_done_; }

  Json read_list_element() {
    Json value = read_value(kListElementDepth);
    skip_blanks();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      check_end();
      list_done_ = true;
    } else if (pos_ >= text_.size() || text_[pos_] != ',') {
      fail("Expecting ',' delimiter", pos_);
    } else {
      ++pos_;
      skip_blanks();
    }
    return value;
  }

 private:
  [[noreturn]] void fail(std::string_view message, std::size_t at) const {
    std::size_t line = 1;
    std::size_t column = 1;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text_[i]);
      if ((byte & 0xC0) == 0x80) continue;  // continuation byte
      ++chars;
      if (byte == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    throw Error(std::string(message) + ": line " + std::to_string(line) + " column " +
                std::to_string(column) + " (char " + std::to_string(chars) + ")");
  }

  // The elements of the document's list sit one level down, as read_array reads them.
  static constexpr int kListElementDepth = 1;

  void check_end() {
    skip_blanks();
    if (pos_ != text_.size()) fail("Extra data", pos_);
  }

  void skip_blanks() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  bool consume_word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  Json read_value(int depth) {
    if (pos_ >= text_.size()) fail("Expecting value", pos_);
    const char c = text_[pos_];
    if (c == '{') return read_object(depth + 1);
    if (c == '[') return read_array(depth + 1);
    if (c == '"') return Json(read_string());
    if (consume_word("null")) return Json(nullptr);
    if (consume_word("true")) return Json(true);
    if (consume_word("false")) return Json(false);
    if (consume_word("NaN")) return Json(std::numeric_limits<double>::quiet_NaN());
    if (consume_word("Infinity")) return Json(std::numeric_limits<double>::infinity());
    if (consume_word("-Infinity")) return Json(-std::numeric_limits<double>::infinity());
    if (c == '-' || (c >= '0' && c <= '9')) return read_number();
    fail("Expecting value", pos_);
  }

  void check_depth(int depth) const {
    if (depth > kMaxJsonNestingDepth) fail("Nesting too deep", pos_);
  }

  Json read_object(int depth) {
    check_depth(depth);
    ++pos_;
    skip_blanks();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return Json::object();
    }
    // Members gather on a scratch list of this depth; the object is then built at its final size.
    JsonMembers& members = members_at(depth);
    while (true) {
      if (pos_ >= text_.size() || text_[pos_] != '"') {
        fail("Expecting property name enclosed in double quotes", pos_);
      }
      std::string key = read_string();
      skip_blanks();
      if (pos_ >= text_.size() || text_[pos_] != ':') fail("Expecting ':' delimiter", pos_);
      ++pos_;
      skip_blanks();
      members.set(std::move(key), read_value(depth));
      skip_blanks();
      if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        return members.take_object();
      }
      if (pos_ >= text_.size() || text_[pos_] != ',') fail("Expecting ',' delimiter", pos_);
      ++pos_;
      skip_blanks();
    }
  }

  JsonMembers& members_at(int depth) {
    if (scratch_.size() <= static_cast<std::size_t>(depth)) {
      scratch_.resize(static_cast<std::size_t>(depth) + 1);
    }
    JsonMembers& members = scratch_[static_cast<std::size_t>(depth)];
    members.clear();
    return members;
  }

  Json read_array(int depth) {
    check_depth(depth);
    Json array = Json::array();
    ++pos_;
    skip_blanks();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return array;
    }
    while (true) {
      array.push_back(read_value(depth));
      skip_blanks();
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        return array;
      }
      if (pos_ >= text_.size() || text_[pos_] != ',') fail("Expecting ',' delimiter", pos_);
      ++pos_;
      skip_blanks();
    }
  }

  Json read_number() {
    const std::size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    const auto digits = [&] {
      const std::size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ - from;
    };
    if (pos_ >= text_.size() || !(text_[pos_] >= '0' && text_[pos_] <= '9')) {
      fail("Expecting value", start);
    }
    if (text_[pos_] == '0') {
      ++pos_;
    } else {
      digits();
    }
    bool is_float = false;
    if (pos_ + 1 < text_.size() && text_[pos_] == '.' && text_[pos_ + 1] >= '0' &&
        text_[pos_ + 1] <= '9') {
      ++pos_;
      digits();
      is_float = true;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      std::size_t save = pos_;
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (digits() == 0) {
        pos_ = save;
      } else {
        is_float = true;
      }
    }
    const std::string_view token = text_.substr(start, pos_ - start);
    if (!is_float) {
      std::int64_t as_signed = 0;
      auto r = std::from_chars(token.data(), token.data() + token.size(), as_signed);
      if (r.ec == std::errc() && r.ptr == token.data() + token.size()) return Json(as_signed);
      std::uint64_t as_unsigned = 0;
      r = std::from_chars(token.data(), token.data() + token.size(), as_unsigned);
      if (r.ec == std::errc() && r.ptr == token.data() + token.size()) return Json(as_unsigned);
      // As a double it would be saved as another number; no one who sends it means that.
      fail("Integer out of 64-bit range", start);
    }
    double value = 0.0;
    const auto r = std::from_chars(token.data(), token.data() + token.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
      const bool underflow = token.find("e-") != std::string_view::npos ||
                             token.find("E-") != std::string_view::npos;
      value = underflow ? 0.0 : HUGE_VAL;
      if (token[0] == '-') value = -value;
    }
    return Json(value);
  }

  unsigned read_hex4(std::size_t escape_at) {
    if (pos_ + 4 > text_.size()) fail("Invalid \\uXXXX escape", escape_at);
    unsigned value = 0;
    const auto r = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, value, 16);
    if (r.ec != std::errc() || r.ptr != text_.data() + pos_ + 4) {
      fail("Invalid \\uXXXX escape", escape_at);
    }
    pos_ += 4;
    return value;
  }

  void read_unicode_escape(std::string& out, std::size_t escape_at) {
    char32_t cp = read_hex4(escape_at);
    if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
      const std::size_t save = pos_;
      pos_ += 2;
      const unsigned low = read_hex4(pos_ - 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      } else {
        pos_ = save;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // lone surrogate
    append_utf8(out, cp);
  }

  std::string read_string() {
    const std::size_t start = pos_;
    ++pos_;
    std::string out;
    bool presized = false;
    while (true) {
      const std::size_t run_start = pos_;
      while (pos_ < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++pos_;
      }
      out.append(text_.data() + run_start, pos_ - run_start);
      if (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) >= 0x80) {
        append_wide_run(out);
        continue;
      }
      // A long string (a whole batch given as text) is sized once from the escaped length of
      // its rest, which is close to the decoded one, instead of being copied at every doubling.
      if (!presized && out.size() > kPresizedStringBytes) {
        out.reserve(out.size() + escaped_length(pos_));
        presized = true;
      }
      if (pos_ >= text_.size()) fail("Unterminated string starting at", start);
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c != '\\') fail("Invalid control character at", pos_);
      const std::size_t escape_at = pos_;
      ++pos_;
      if (pos_ >= text_.size()) fail("Unterminated string starting at", start);
      const char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': read_unicode_escape(out, escape_at); break;
        default: fail("Invalid \\escape", escape_at);
      }
    }
  }

  // The bytes from pos_ up to the next ASCII one, as valid UTF-8: no sequence of several bytes
  // holds an ASCII byte, so a run of the others is sanitised exactly as within its whole string.
  void append_wide_run(std::string& out) {
    const std::size_t run_start = pos_;
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) >= 0x80) ++pos_;
    append_sanitized_utf8(out, text_.substr(run_start, pos_ - run_start));
  }

  // Bytes from `from` up to the closing quote or the end of the text, escapes included.
  std::size_t escaped_length(std::size_t from) const {
    std::size_t at = from;
    while (at < text_.size() && text_[at] != '"') at += text_[at] == '\\' ? 2 : 1;
    return std::min(at, text_.size()) - from;
  }

  static constexpr std::size_t kPresizedStringBytes = 4096;

  std::string_view text_;
  std::size_t pos_ = 0;
  bool list_done_ = false;
  std::deque<JsonMembers> scratch_;  // one member list per nesting depth, reused (stable references)
};

}  // namespace

Json parse_json(std::string_view text) { return Reader(text).read_document(); }

class JsonListReader::State {
 public:
  explicit State(std::string_view text) : reader(text) {}
  Reader reader;
  Json element;
};

JsonListReader::JsonListReader(std::string_view text) : state_(std::make_unique<State>(text)) {
  state_->reader.open_list();
}

JsonListReader::~JsonListReader() = default;

const Json* JsonListReader::next() {
  if (state_->reader.list_done()) return nullptr;
  state_->element = state_->reader.read_list_element();
  return &state_->element;
}

bool starts_json_list(std::string_view text) {
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c == '[';
  }
  return false;
}

}  // namespace quorvane
