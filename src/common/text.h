// UTF-8 helpers. Lengths and cuts count code points.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

// Decodes UTF-8; invalid sequences become U+FFFD.
std::u32string to_u32(std::string_view text);
std::string from_u32(std::u32string_view text);
void append_utf8(std::string& out, char32_t cp);
// Appends text, replacing each invalid UTF-8 sequence by U+FFFD.
void append_sanitized_utf8(std::string& out, std::string_view text);
// Decodes the code point at pos (U+FFFD for an invalid sequence) and advances pos past it.
char32_t next_code_point(std::string_view text, std::size_t& pos);

std::size_t utf8_length(std::string_view text);
// The first max_code_points code points.
std::string utf8_cut(std::string_view text, std::size_t max_code_points);

// Unicode white space: the separators and the ASCII and C1 blank controls (U+3000 included).
bool is_unicode_space(char32_t cp);
// The text with surrounding Unicode white space removed.
std::string strip_unicode_space(std::string_view text);
// str.isprintable() for one character: false for control, format, surrogate, private use,
// unassigned, line and paragraph separators and every space separator but the ASCII space.
bool is_printable(char32_t cp);
// Full Unicode lower-casing.
std::string utf8_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);

}  // namespace quorvane
