"""The update server of the tests and benchmarks: pyftpdlib on 127.0.0.1 with a free port.

Usage: ftp_server.py ROOT [CERTFILE]
Accounts come from the environment, never from the command line: KV_FTP_USER / KV_FTP_PASSWORD
and, when set, KV_FTP_USER2 / KV_FTP_PASSWORD2; both see ROOT as their root folder.
With CERTFILE (certificate and key in one PEM file) the server requires explicit TLS on both
the control and the data connection. Prints "PORT <n>" on stdout once it listens, and
ends when its standard input closes, so it never outlives the test that started it.
"""
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer
import logging

root = sys.argv[1]
authorizer = DummyAuthorizer()
for suffix in ("", "2"):
    user = os.environ.get("KV_FTP_USER" + suffix)
    if user:
        authorizer.add_user(user, os.environ["KV_FTP_PASSWORD" + suffix], root, perm="elr")



class TLS_DataHandler(TLS_DTPHandler):
    # libcurl starts TLS on a passive data connection before it sends RETR; pyftpdlib
    # takes a data connection that is readable before its command as closed.
    def readable(self):
        return self._ssl_accepting or super().readable()


if len(sys.argv) > 2:
    handler = TLS_FTPHandler
    handler.dtp_handler = TLS_DataHandler
    handler.certfile = sys.argv[2]
    handler.tls_control_required = True
    handler.tls_data_required = True
else:
    handler = FTPHandler
handler.authorizer = authorizer
handler.auth_failed_timeout = 0.01
logging.basicConfig(level=logging.WARNING)
server = FTPServer(("127.0.0.1", 0), handler)
print("PORT", server.socket.getsockname()[1], flush=True)


def end_with_parent():
    sys.stdin.read()
    os._exit(0)


threading.Thread(target=end_with_parent, daemon=True).start()
server.serve_forever(handle_exit=True)
