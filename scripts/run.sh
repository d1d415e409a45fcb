#!/bin/sh
# The main job: builds, prepares an installation folder (settings, the base module plug-in and an
# embedded database built from it with its seed data), the sample module's server plug-in, and
# runs KvMainServer on 127.0.0.1, over wss with the certificate it makes itself at its first start
# (KvMainServer.crt; its key KvMainServer.key, mode 0600).
#   KV_INSTALL_DIR  installation folder (default: installation/ beside build/)
#   KV_PORT         listening port written into a new KvMainServer.conf (default 8211)
#   KV_ADMIN_LOGIN, KV_ADMIN_PASSWORD  administrator of a new database; without them the login
#                   is "admin" and a random password is written to admin.conf (mode 0600)
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/build.sh"
BIN="${KV_BUILD_DIR:-$ROOT/build}/bin"
INST="${KV_INSTALL_DIR:-$ROOT/installation}"
umask 077
mkdir -p "$INST/modules"
cp "$BIN/libBaseModuleRes.so" "$BIN/CadastrosServer.so" "$INST/modules/"
[ -f "$INST/conn.conf" ] || printf 'Database=Kv.FDB\nUser_Name=SYSDBA\n' > "$INST/conn.conf"
[ -f "$INST/KvMainServer.conf" ] ||
    printf 'ListenAddress=127.0.0.1\nPort=%s\n' "${KV_PORT:-8211}" > "$INST/KvMainServer.conf"
[ -f "$INST/Kv.FDB" ] || "$BIN/KvMainServer" --dir "$INST" --create-database
exec "$BIN/KvMainServer" --dir "$INST"
