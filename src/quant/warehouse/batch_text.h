// Reading the items of a batch import straight from the JSON text of their list, bar by bar into
// the cleaning, without building a document of any item. The text is read in its plain form
// (objects of names and scalars, as pages and programs send it); whatever lies outside that form
// (escapes in keys, nested values in bars, repeated keys, odd tokens, broken or too deeply nested
// text) hands the rest of the text to the document reader, from the item it stands in, so that
// every text reads exactly as the document reader reads it, errors included.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "quant/warehouse/bar_rows.h"

namespace quorvane::quant::warehouse {

// One item read in the plain form.
struct PlainBatchItem {
  Json code;  // null when absent
  Json name;  // null when absent
  // The item's rows, cleaned so far: of "bars" when present, else of "rows"; nullopt when the
  // chosen member is absent or not a list.
  std::optional<BarRowCleaner> rows;
};

// The items of a list text, in order.
class BatchTextReader {
 public:
  // text must outlive the reader. Throws Error as JsonListReader does when text does not open a
  // list.
  explicit BatchTextReader(std::string_view text);
  ~BatchTextReader();
  BatchTextReader(const BatchTextReader&) = delete;
  BatchTextReader& operator=(const BatchTextReader&) = delete;

  // The next item: in plain form (into `plain`, when keep; passed over otherwise) or, once the
  // text left the plain form, as the document reader's element. Returns false after the last
  // item, else sets exactly one of plain (when keep) and *element.
  // Throws the document reader's Error for a broken text.
  bool next(bool keep, PlainBatchItem& plain, const Json*& element);

 private:
  class Scanner;
  std::unique_ptr<Scanner> scanner_;       // while the text stays plain
  std::unique_ptr<JsonListReader> rest_;  // after it left the plain form
  std::string_view text_;
  std::size_t items_read_ = 0;
};

}  // namespace quorvane::quant::warehouse
