// `quorvane-cli import-csv ...`: daily bars from CSV files into the quant database.
#pragma once

int run_import_csv(int argc, char** argv);
