#include "quant/warehouse/bar_file_text.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

#include "common/error.h"
#include "common/text.h"

namespace quorvane::quant::warehouse {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr const char* kWideChineseEncoding = "GB18030";

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      cp = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

struct IconvCloser {
  void operator()(iconv_t* handle) const {
    iconv_close(*handle);
    delete handle;
  }
};

std::string from_gbk(std::string_view bytes) {
  const iconv_t opened = iconv_open("UTF-8", kWideChineseEncoding);
  if (opened == reinterpret_cast<iconv_t>(-1)) {
    throw Error(ErrorKind::kNotSupported, "GBK text cannot be read on this system");
  }
  const std::unique_ptr<iconv_t, IconvCloser> handle(new iconv_t(opened));
  std::string out(bytes.size() * 2 + 16, '\0');  // a GBK character never grows past 2x in UTF-8
  char* in_at = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* out_at = out.data();
  std::size_t out_left = out.size();
  if (iconv(*handle, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1) ||
      in_left != 0) {
    throw Error("the file is neither UTF-8 nor GBK text (byte " +
                std::to_string(bytes.size() - in_left + 1) + ")");
  }
  out.resize(out.size() - out_left);
  return out;
}

bool ascii_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f'; }

// White space by the Unicode rule among the ASCII bytes: blanks, line breaks and the four
// separator controls.
bool ascii_white_space(unsigned char byte) {
  return ascii_blank(static_cast<char>(byte)) || byte == '\n' || (byte >= 0x1C && byte <= 0x1F);
}

// Most lines start with a printable ASCII byte and are decided there; only lines of white
// space and non-ASCII bytes go through the Unicode trimming.
bool blank_line(std::string_view line) {
  for (const char ch : line) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x80 && !ascii_white_space(byte)) return false;
  }
  return strip_unicode_space(line).empty();
}

// The cell trimmed of white space; ASCII blanks are cut in place, and only a cell that starts or
// ends with another byte goes through the Unicode trimming.
void assign_trimmed(std::string& out, std::string_view cell) {
  while (!cell.empty() && ascii_blank(cell.front())) cell.remove_prefix(1);
  while (!cell.empty() && ascii_blank(cell.back())) cell.remove_suffix(1);
  if (!cell.empty() && (static_cast<unsigned char>(cell.front()) >= 0x80 ||
                        static_cast<unsigned char>(cell.back()) >= 0x80)) {
    out = strip_unicode_space(cell);
  } else {
    out.assign(cell);
  }
}

void add_field(std::vector<std::string>& fields, std::size_t& used, std::string_view cell,
               bool keep_empty) {
  if (used == fields.size()) fields.emplace_back();
  assign_trimmed(fields[used], cell);
  if (!fields[used].empty() || keep_empty) ++used;
}

}  // namespace

std::string_view decode_bar_file_bytes(std::string_view bytes, std::string& converted) {
  if (bytes.starts_with(kUtf8Bom)) {
    bytes.remove_prefix(kUtf8Bom.size());
  }
  if (valid_utf8(bytes)) {
    return bytes;
  }
  converted = from_gbk(bytes);
  return converted;
}

void RecordReader::skip_blank_lines() {
  while (!rest_.empty()) {
    const std::size_t end = rest_.find('\n');
    const std::string_view line = rest_.substr(0, end);
    if (!blank_line(line)) return;
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    ++next_line_;
  }
}

FieldSeparator RecordReader::sniff_separator() {
  skip_blank_lines();
  const std::string_view line = rest_.substr(0, rest_.find('\n'));
  if (line.find('\t') != std::string_view::npos) return FieldSeparator::kTab;
  if (line.find(',') != std::string_view::npos) return FieldSeparator::kComma;
  return FieldSeparator::kBlanks;
}

bool RecordReader::next(FieldSeparator separator, std::vector<std::string>& fields) {
  skip_blank_lines();
  if (rest_.empty()) return false;
  record_line_ = next_line_;
  const char split = separator == FieldSeparator::kTab ? '\t' : ',';
  const bool blanks = separator == FieldSeparator::kBlanks;
  std::size_t used = 0;
  // A plain cell is taken straight from the text; a cell with a quote or a carriage return is
  // built in `cell` from that byte on.
  std::string cell;
  bool built = false;
  bool quoted = false;
  std::size_t start = 0;
  const auto end_cell = [&](std::size_t end) {
    add_field(fields, used, built ? std::string_view(cell) : rest_.substr(start, end - start), !blanks);
    cell.clear();
    built = false;
  };
  std::size_t i = 0;
  for (; i < rest_.size(); ++i) {
    const char ch = rest_[i];
    if (quoted) {
      if (ch == '"' && i + 1 < rest_.size() && rest_[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (ch == '"') {
        quoted = false;
      } else {
        if (ch == '\n') ++next_line_;
        cell += ch;
      }
    } else if (ch == '\n') {
      break;
    } else if (blanks ? (ch == ' ' || ch == '\t') : ch == split) {
      end_cell(i);
      start = i + 1;
    } else if (ch == '"' || ch == '\r') {
      if (!built) cell.assign(rest_.substr(start, i - start));
      built = true;
      quoted = ch == '"';  // a carriage return outside quotes is dropped
    } else if (built) {
      cell += ch;
    }
  }
  end_cell(i);
  fields.resize(used);
  rest_.remove_prefix(i < rest_.size() ? i + 1 : rest_.size());
  ++next_line_;
  return true;
}

}  // namespace quorvane::quant::warehouse
