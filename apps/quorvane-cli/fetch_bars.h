// `quorvane-cli fetch-bars [--all | CODE...] [--missing] [--adjustment qfq|hfq|none]`: daily
// bars fetched from the K-line providers into the quant database, as the host operation
// quant_fetch_stock_bars does it; suitable for a daily update from cron.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "api/host_context.h"
#include "common/run_control.h"

namespace quorvane::cli {

// The command from its arguments (argv[2] on): starts the command line's host, shows the
// progress on standard error while it is a terminal, prints the summary on standard output.
int run_fetch_bars(int argc, char** argv);

// The same on a host given, with the arguments after "fetch-bars". Exit status: 0 when every
// code was fetched (imported or up to date), 3 when a code failed or the fetch was cancelled,
// 2 for bad usage (the message on err).
int fetch_bars(const std::vector<std::string>& arguments, const api::HostContext& host,
               const RunControl& control, std::FILE* out, std::FILE* err);

}  // namespace quorvane::cli
