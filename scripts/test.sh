#!/bin/sh
# Installs what is needed, builds the sanitizer test preset into build-asan/ and runs every test.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset asan
cmake --build --preset asan
ctest --preset asan
