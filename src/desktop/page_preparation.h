// Preparing the pages at every start: the main page, the two dashboards and the static assets are
// copied from the resource folder into the data directory, with the log bridge and the update
// banner injected into each page's head.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane::desktop {

// Source names in the resource folder and prepared names in the data directory.
inline constexpr const char* kMainPageSource = "quorvane-desk.html";
inline constexpr const char* kMainPagePrepared = "app_temp.html";
inline constexpr const char* kDashboardPage = "sector-rotation-dashboard.html";
inline constexpr const char* kEtfPage = "etf-dashboard.html";
inline constexpr const char* kAssetsFolder = "assets";

// The two scripts injected into every page, each a complete <script> element.
struct InjectedScripts {
  std::string log_bridge;     // the console forwarder (log_bridge_script.h)
  std::string update_banner;  // the update banner; may be empty until it is available
};

// Replaces the first exact "</head>" by the log bridge, a line break, the banner, a line break
// and "</head>". Later occurrences stay as they are. False (page unchanged) when there is none.
bool inject_scripts(std::string& page, const InjectedScripts& scripts);

// The page shown when the main page cannot be read: a dark centred notice with the failure
// message and the log file path (HTML-escaped). It has no head element.
std::string fallback_page(std::string_view error_message, const std::filesystem::path& log_file);

// resource_dir / quorvane-desk.html; logs the path and whether it exists.
std::filesystem::path get_html_path(const std::filesystem::path& resource_dir);

// The main page's text; on failure logs the error with its trace and answers the fallback page.
std::string get_html_content(const std::filesystem::path& resource_dir,
                             const std::filesystem::path& log_file);

// Copies resource_dir/assets recursively into data_dir/assets, overwriting files of the same name
// and leaving other files in place. Logs the outcome; never throws.
void copy_static_assets(const std::filesystem::path& resource_dir,
                        const std::filesystem::path& data_dir);

struct PagePreparation {
  std::filesystem::path resource_dir;  // where the shipped pages and assets are
  std::filesystem::path data_dir;      // APP_DATA_DIR: the prepared copies go here
  std::filesystem::path log_file;      // named by the fallback page
  InjectedScripts scripts;
};

struct PreparedPages {
  std::filesystem::path main_page;   // app_temp.html, or the source itself when it could not be written
  std::filesystem::path start_page;  // the dashboard when prepared, else main_page
};

// Steps 2 to 7 of the window sequence: reads, injects and writes every page, copies the assets,
// and chooses the start page. Never throws; each failure is logged and the sequence goes on.
PreparedPages prepare_pages(const PagePreparation& preparation);

// The folder of the shipped pages: <prefix>/share/quorvane/pages beside an installed executable
// (<prefix>/bin/quorvane), else the checkout's resources/pages (development run).
std::filesystem::path default_resource_dir(const std::filesystem::path& executable);

}  // namespace quorvane::desktop
