#!/bin/sh
# Starts KvMainClient, the desktop client, against the main job's server (scripts/run.sh, which
# must be running), with the sample module "Cadastros".
#   KV_INSTALL_DIR  the server's installation folder (default: installation/ beside build/)
#   KV_CLIENT_DIR   the client's folder: settings, log, module plug-ins (default: client-installation/)
#   KV_USER         the login (default: AdminLogin of the installation's admin.conf, else admin)
# The password reaches the program on its standard input only: from admin.conf for the
# installation's administrator, else asked on the terminal. The server is trusted by its own
# certificate (KvMainServer.crt, or TlsCertificate of KvMainServer.conf) as the CA file.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN="${KV_BUILD_DIR:-$ROOT/build}/bin"
INST="${KV_INSTALL_DIR:-$ROOT/installation}"
CLI="${KV_CLIENT_DIR:-$ROOT/client-installation}"
umask 077
mkdir -p "$CLI/modules"
cp "$BIN/CadastrosClient.so" "$CLI/modules/"
PORT=$(sed -n 's/^Port=//p' "$INST/KvMainServer.conf")
CERT=$(sed -n 's/^TlsCertificate=//p' "$INST/KvMainServer.conf")
CERT="${CERT:-KvMainServer.crt}"
case "$CERT" in /*) ;; *) CERT="$INST/$CERT" ;; esac
admin() { [ -f "$INST/admin.conf" ] && sed -n "s/^$1=//p" "$INST/admin.conf" || true; }
LOGIN="${KV_USER:-$(admin AdminLogin)}"
LOGIN="${LOGIN:-admin}"
if [ -z "${KV_USER:-}" ] && [ -n "$(admin AdminPassword)" ]; then
    admin AdminPassword | exec "$BIN/KvMainClient" --dir "$CLI" --port "$PORT" --user "$LOGIN" --ca "$CERT"
fi
printf 'Senha de %s: ' "$LOGIN"
stty -echo
read -r PW
stty echo
printf '\n'
printf '%s\n' "$PW" | exec "$BIN/KvMainClient" --dir "$CLI" --port "$PORT" --user "$LOGIN" --ca "$CERT"
