// Fuzz target: arbitrary bytes where the quant database is expected. The length check reads the
// header itself; a file it lets through is opened read-only and given the quick check. Refusals
// are Errors; anything else (a crash, UB, another exception) is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/error.h"
#include "quant/db/connection.h"
#include "quant/db/damage.h"

namespace {

using namespace quorvane;

std::filesystem::path scratch_file() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("quorvane-db-fuzz-" + std::to_string(::getpid())) / "quant.sqlite3";
  std::filesystem::create_directories(path.parent_path());
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path path = scratch_file();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    if (quant::db::file_length_fault(path).empty() && size > 0) {
      const quant::db::Connection connection = quant::db::Connection::open_read_only(path);
      quant::db::check_database_sound(connection, path);
    }
  } catch (const Error&) {
  }
  return 0;
}
