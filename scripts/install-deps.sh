#!/bin/sh
# Installs every Debian 12 package that building, running and testing need.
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
  openssl xdg-utils nodejs
