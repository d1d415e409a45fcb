#!/bin/sh
# Builds and runs every test, then runs the programs that take outside input (the server and
# its sessions, persistence, the serializers, the data-entry forms, the small widgets with the
# tree's undo history) again under AddressSanitizer and UBSan.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/build.sh"
(cd "${KV_BUILD_DIR:-$ROOT/build}" && ctest --output-on-failure -j2 --timeout 600)
KV_SANITIZE_TARGETS="${KV_SANITIZE_TARGETS:-core_dataobjects_tests core_serializer_tests server_db_tests \
server_persistence_tests server_login_tests TestRpcTransport TestMainServer TestKvForms TestKvWidgets TestKvGrid}" "$ROOT/scripts/test-sanitized.sh"
