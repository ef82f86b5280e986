/*
 * Turns shipped HTML into the copies the window shows, and keeps going when a step fails.
 * prepare_pages drives it: a page is read and checked as UTF-8, gets the scripts inserted in
 * memory, and is then written to the data directory. The helpers read_page and write_page throw,
 * and their callers turn the exception into a log line plus a substitute: a notice page, the
 * unprepared source, or a dashboard left out. The start page is settled last, from what was
 * actually written.
 */
#include "desktop/page_preparation.h"

#include <fstream>
#include <sstream>

#include "common/error.h"
#include "common/log.h"
#include "common/text.h"
#include "desktop/failure_report.h"

namespace quorvane::desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeadEnd = "</head>";

// Binary mode keeps the bytes and line endings as shipped. The text is passed through the
// sanitizer and compared with itself: any difference means that it was not valid UTF-8, and the
// page is rejected instead of being silently altered. An empty file yields an empty page, because
// inserting nothing marks only the string stream as failed, not the file stream.
std::string read_page(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(ErrorKind::kIo, "cannot open " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw Error(ErrorKind::kIo, "cannot read " + path.string());
  std::string page = text.str();
  std::string checked;
  append_sanitized_utf8(checked, page);
  if (checked != page) throw Error(ErrorKind::kCorruption, "not UTF-8 text: " + path.string());
  return page;
}

// Creates missing parent folders and replaces earlier content. The stream is closed before the
// last check because buffered bytes may reach the disk only then, and a full disk would otherwise
// go unnoticed.
void write_page(const fs::path& path, const std::string& page) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw Error(ErrorKind::kIo, "cannot open " + path.string() + " for writing");
  out << page;
  out.close();
  if (!out) throw Error(ErrorKind::kIo, "cannot write " + path.string());
}

// Works in a single pass, so the ampersands it produces are not escaped again. Bytes of multi-byte
// UTF-8 characters fall to the default case and pass unchanged. Single quotes are kept, so the
// result suits element text and double-quoted attributes, not single-quoted ones.
std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Lines of one dashboard's preparation; the Chinese dashboard and the ETF dashboard word them
// differently.
struct DashboardLines {
  const char* written_prefix;  // followed by "{dest} ({chars}" + written_suffix
  const char* written_suffix;
  const char* failed;
  const char* missing;
};

constexpr DashboardLines kRotationLines{"行业轮动 HTML 写入: ", " 字节)",
                                        "行业轮动 HTML 写入失败（非致命）: ",
                                        "行业轮动 HTML 不存在: "};
constexpr DashboardLines kEtfLines{"ETF HTML written: ", " bytes)",
                                   "ETF HTML write failed (non-fatal): ", "ETF HTML not found: "};

// Reads, injects (when the page has a head) and writes one dashboard. True when it was written.
bool prepare_dashboard(const PagePreparation& preparation, const char* name,
                       const DashboardLines& lines) {
  const fs::path source = preparation.resource_dir / name;
  std::error_code ec;
  // With an error code the check does not throw; a path that cannot be examined counts as missing.
  if (!fs::exists(source, ec)) {
    log::warning(lines.missing + source.string());
    return false;
  }
  try {
    std::string page = read_page(source);
    // The result is ignored on purpose of the flow below: a dashboard without a closing head tag
    // is still written, just without scripts.
    inject_scripts(page, preparation.scripts);
    const fs::path dest = preparation.data_dir / name;
    write_page(dest, page);
    log::info(lines.written_prefix + dest.string() + " (" + std::to_string(utf8_length(page)) +
              lines.written_suffix);
    return true;
  } catch (const std::exception& e) {
    log::warning(lines.failed + std::string(e.what()));
    return false;
  }
}

// The checkout's pages, recorded by the build.
fs::path checkout_pages() { return fs::path(QUORVANE_SOURCE_PAGES_DIR); }

}  // namespace

// Inserting at the tag's position pushes the tag behind the scripts, so they end up last in the
// head. The search is case-sensitive. With an empty banner only a blank line is added in its
// place.
bool inject_scripts(std::string& page, const InjectedScripts& scripts) {
  const std::size_t at = page.find(kHeadEnd);
  if (at == std::string::npos) return false;
  page.insert(at, scripts.log_bridge + "\n" + scripts.update_banner + "\n");
  return true;
}

// Both variable texts are escaped because an exception message or path may contain characters that
// HTML treats as markup. With no head in the result, inject_scripts returns false for it and
// prepare_pages logs that nothing was injected.
std::string fallback_page(std::string_view error_message, const fs::path& log_file) {
  return "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n"
         "<body style=\"margin:0;height:100vh;background:#0a0f1a;color:#e8ecf1;"
         "font-family:sans-serif;display:flex;align-items:center;justify-content:center;\">\n"
         "<div style=\"text-align:center;\">\n"
         "<h1>加载失败</h1>\n"
         "<p>无法读取报告文件</p>\n"
         "<p style=\"color:#8896b4;font-size:14px;\">" +
         html_escape(error_message) +
         "</p>\n"
         "<p style=\"color:#55607a;font-size:12px;\">日志: " +
         html_escape(log_file.string()) + "</p>\n</div>\n</body>\n</html>\n";
}

// A missing file is only logged here; the failure itself arises when read_page tries to open the
// returned path.
fs::path get_html_path(const fs::path& resource_dir) {
  const fs::path path = resource_dir / kMainPageSource;
  std::error_code ec;
  log::info("HTML 文件路径: " + path.string());
  log::info(std::string("文件存在: ") + (fs::exists(path, ec) ? "True" : "False"));
  return path;
}

// A read or encoding failure is turned into a page, so prepare_pages has text to write in either
// case.
std::string get_html_content(const fs::path& resource_dir, const fs::path& log_file) {
  try {
    std::string page = read_page(get_html_path(resource_dir));
    log::info("HTML 加载成功，大小 " + std::to_string(utf8_length(page)) + " 字节");
    return page;
  } catch (const std::exception& e) {
    log_failure("HTML 加载失败: ", e);
    return fallback_page(e.what(), log_file);
  }
}

void copy_static_assets(const fs::path& resource_dir, const fs::path& data_dir) {
  const fs::path source = resource_dir / kAssetsFolder;
  const fs::path dest = data_dir / kAssetsFolder;
  try {
    // This overload throws when the folder cannot be examined, for example on a permission error;
    // the surrounding try turns that into the same non-fatal warning as a failed copy. A copy that
    // stops halfway leaves the files already copied in place.
    if (!fs::is_directory(source)) {
      log::warning("静态资源目录不存在: " + source.string());
      return;
    }
    fs::create_directories(dest);
    fs::copy(source, dest, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    log::info("静态资源已准备: " + dest.string());
  } catch (const std::exception& e) {
    log::warning("静态资源复制失败（非致命）: " + std::string(e.what()));
  }
}

PreparedPages prepare_pages(const PagePreparation& preparation) {
  std::string main_page = get_html_content(preparation.resource_dir, preparation.log_file);
  copy_static_assets(preparation.resource_dir, preparation.data_dir);
  if (inject_scripts(main_page, preparation.scripts)) {
    log::info("JS日志桥接和更新检测桥接已注入HTML");
  } else {
    log::warning("未找到 </head> 标签，日志桥接未注入");
  }
  PreparedPages pages;
  const fs::path temp_html = preparation.data_dir / kMainPagePrepared;
  try {
    write_page(temp_html, main_page);
    log::info("临时 HTML 写入: " + temp_html.string());
    pages.main_page = temp_html;
  } catch (const std::exception& e) {
    log::error("临时 HTML 写入失败: " + std::string(e.what()));
    // The source lies outside the data directory as a rule, in which case the window loads it by
    // file URI and not through the page scheme. It carries none of the scripts inserted into
    // main_page.
    pages.main_page = preparation.resource_dir / kMainPageSource;
  }
  // The main page is the default and the rotation dashboard replaces it only once written. The ETF
  // dashboard's result is not used, so its failure cannot change the start page.
  pages.start_page = pages.main_page;
  if (prepare_dashboard(preparation, kDashboardPage, kRotationLines)) {
    pages.start_page = preparation.data_dir / kDashboardPage;
  }
  prepare_dashboard(preparation, kEtfPage, kEtfLines);
  return pages;
}

// Going up two levels turns /usr/bin/quorvane into /usr, giving /usr/share/quorvane/pages. The
// check for an empty path matters because the candidate would then be relative and depend on the
// working directory.
fs::path default_resource_dir(const fs::path& executable) {
  const fs::path installed =
      executable.parent_path().parent_path() / "share" / "quorvane" / "pages";
  std::error_code ec;
  if (!executable.empty() && fs::is_directory(installed, ec)) return installed;
  return checkout_pages();
}

}  // namespace quorvane::desktop
