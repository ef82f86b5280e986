#!/bin/sh
# Installs every Debian 12 package that building, running and testing need (clang 14 with its
# libFuzzer runtime builds the fuzz preset).
# Idempotent: safe to run again; packages already present are left as they are.
set -eu
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential g++ cmake ninja-build pkg-config ca-certificates \
  nlohmann-json3-dev libfmt-dev libsqlite3-dev libcurl4-openssl-dev zlib1g-dev libicu-dev \
  libpython3.11-dev python3.11 \
  googletest libgtest-dev libbenchmark-dev \
  openssl xdg-utils \
  libwebkit2gtk-4.1-dev libgtk-3-dev xvfb xauth webkit2gtk-driver fonts-wqy-microhei dpkg-dev \
  clang-14 libclang-rt-14-dev
# Node.js with npm, unless a Node.js that brings its own npm is installed already.
command -v npm >/dev/null 2>&1 || $SUDO apt-get install -y --no-install-recommends nodejs npm

# The pages' front-end packages, exactly as the lock file names them (from the npm registry, at
# set-up only). The CMake build then type-checks and builds the pages into resources/pages.
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
(cd "$ROOT/web" && npm ci --no-audit --no-fund)
