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
    libcurl4-openssl-dev qt6-base-dev libxlsxwriter-dev libsecret-1-dev \
    libixion-dev libofx-dev \
    python3 python3-pyftpdlib python3-jsonschema xvfb xauth fonts-liberation2 poppler-utils unzip \
    >/dev/null
# The protocol description is checked against the OpenRPC meta-schema, from the npm registry at a
# fixed version into a folder of the clone that is never committed.
command -v npm >/dev/null || $SUDO apt-get install -y -qq --no-install-recommends npm >/dev/null
ROOT=$(cd "$(dirname "$0")/.." && pwd)
npm install --silent --no-audit --no-fund --prefix "$ROOT/.cache/npm" @open-rpc/meta-schema@1.14.9 >/dev/null
node -e 'const m = require(process.argv[1]); process.stdout.write(JSON.stringify(m.default || m))' \
    "$ROOT/.cache/npm/node_modules/@open-rpc/meta-schema" > "$ROOT/.cache/npm/openrpc-meta-schema.json"
