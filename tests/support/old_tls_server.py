"""A TLS server on 127.0.0.1 that offers nothing newer than TLS 1.0, for the
tests of clients that must refuse it.

    old_tls_server.py CERTFILE

CERTFILE holds the server's certificate and key. The server prints
"PORT <n>" on its first line once it listens, then, until it is killed, takes
each connection's handshake (which a client that asks for TLS 1.2 or later
ends with an alert) and closes the connection.
"""

import socket
import ssl
import sys
import warnings


def main():
    warnings.simplefilter("ignore", DeprecationWarning)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1
    context.maximum_version = ssl.TLSVersion.TLSv1
    # TLS 1.0's ciphers are below OpenSSL's default security level.
    context.set_ciphers("DEFAULT:@SECLEVEL=0")
    context.load_cert_chain(sys.argv[1])
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        connection, _ = listener.accept()
        try:
            with context.wrap_socket(connection, server_side=True) as tls:
                tls.recv(1)
        except (ssl.SSLError, OSError):
            pass
        finally:
            connection.close()


if __name__ == "__main__":
    main()
