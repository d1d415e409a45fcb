#!/bin/sh
# Installs every Debian package the project needs. Idempotent, non-interactive.
set -eu
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
    build-essential g++ cmake ninja-build ccache pkg-config \
    libgtest-dev libgmock-dev googletest libbenchmark-dev \
    clang libclang-rt-14-dev \
    zlib1g-dev libpugixml-dev libsodium-dev libpcre2-dev \
    libboost1.81-dev libboost-json1.81-dev libssl-dev \
    firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils firebird3.0-server \
    libcurl4-openssl-dev qt6-base-dev libxlsxwriter-dev \
    libixion-dev libofx-dev \
    python3 python3-pyftpdlib xvfb xauth fonts-liberation2 poppler-utils unzip \
    >/dev/null
