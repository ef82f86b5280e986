// Text of a daily-bar file: encoding (UTF-8 with or without a byte-order mark, or GBK) and the
// records of a delimited text with commas, tabs or runs of blanks between fields.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::quant::warehouse {

// UTF-8 text of a file's bytes. A UTF-8 byte-order mark is dropped; bytes that are not valid
// UTF-8 are read as GBK (its GB18030 superset) into `converted`. The text is a view into bytes
// or into converted. Throws Error when they are neither.
std::string_view decode_bar_file_bytes(std::string_view bytes, std::string& converted);

enum class FieldSeparator { kComma, kTab, kBlanks };

// Records one after the other; blank lines are skipped. A double-quoted field may hold
// separators and line breaks ("" inside quotes is a quote). Every field comes trimmed.
class RecordReader {
 public:
  // text must outlive the reader.
  explicit RecordReader(std::string_view text) : rest_(text) {}

  // The separator of the next non-blank line: a tab when it has one, else a comma when it has
  // one, else runs of blanks.
  FieldSeparator sniff_separator();

  // The next non-blank record into fields (reused); false after the last one.
  bool next(FieldSeparator separator, std::vector<std::string>& fields);

  // 1-based line on which the record last read starts.
  std::size_t line() const { return record_line_; }

 private:
  void skip_blank_lines();

  std::string_view rest_;
  std::size_t next_line_ = 1;
  std::size_t record_line_ = 0;
};

}  // namespace quorvane::quant::warehouse
