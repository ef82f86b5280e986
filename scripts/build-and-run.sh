#!/bin/sh
# Installs what is needed, builds the Release preset into build/ and starts the app.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
exec build/bin/quorvane "$@"
