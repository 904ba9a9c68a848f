#!/usr/bin/python3
"""A local FTP server for the tests: pyftpdlib on 127.0.0.1.

    ftp_server.py --root DIR [--user NAME --password PW] [--tls CERTDIR
                  [--certificate FILE]] [--rate BYTES_PER_SECOND] [--port N]
                  [--list-shift SECONDS] [--hide-dot-files]
                  [--list-all show|refuse|empty|hidden]
                  [--login-folder PATH] [--transcript FILE]
                  [--refuse-store REGEX] [--read-only FOLDER]
                  [--uploads-log FILE] [--refuse-mdtm] [--hold-mdtm N]
                  [--deny-mdtm REGEX] [--late-probe-confirmation SECONDS]
                  [--refuse-passive-after-stores N]
    ftp_server.py --make-certs CERTDIR

The server prints "PORT <n>" on its first line once it listens, then serves
until it is killed. --make-certs writes a test authority and a server
certificate for localhost and 127.0.0.1 signed by it (ca.pem, server.pem with
its key), one it signed for another host (wronghost.pem), one it signed that
has expired (expired.pem), a second, unrelated authority (other-ca.pem) with a
server certificate it signed (stranger.pem), and a self-signed certificate for
localhost and 127.0.0.1 (selfsigned.pem, with its key), and exits.

Options that make the server behave like some real ones (all off unless
given): --list-shift adds SECONDS to every modification time a listing shows
(a server whose clock or time zone is off); --hide-dot-files leaves names that
begin with "." out of a LIST without "-a"; --list-all says what "LIST -a" does:
lists hidden names too (show, the default), is refused with 501 (refuse),
lists nothing (empty: a server that takes "-a" for a name) or hides them as
well (hidden); --login-folder is the folder a
session starts in (PWD) instead of "/"; --transcript appends every command
line received to FILE (a password as "PASS ****"); --refuse-store answers 553
to a STOR whose file name matches REGEX; --read-only names a folder below the
root that the user may list and read but not change; --uploads-log appends
"complete NAME" or "incomplete NAME" to FILE for every upload as the server
judged its end (a data connection closed normally, or cut by a reset or ABOR);
--refuse-mdtm answers 502 to MDTM, as a server that does not know it;
--hold-mdtm holds its answers to MDTM (for names other than the clock
probe's ".tz..." files) until it has N of them, then answers them in order:
a client that waits for each answer before the next question never hears
one; --deny-mdtm answers "550 NAME: Permission denied." to MDTM of a file
whose name matches REGEX, as a server that may not read that one file;
--late-probe-confirmation sends the 226 that confirms the upload of a clock
probe's file (".tz...") SECONDS after the file was written, as a server far
away or busy; --refuse-passive-after-stores answers 425 to the first PASV
after the session has stored N files (the clock probe's aside), as a server
whose passive ports are all taken for a moment.
"""

import argparse
import datetime
import ipaddress
import os
import re
import sys


def make_certs(folder):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    os.makedirs(folder, exist_ok=True)
    now = datetime.datetime.utcnow()

    def name(text):
        return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])

    def authority(common_name):
        key = ec.generate_private_key(ec.SECP256R1())
        cert = (x509.CertificateBuilder()
                .subject_name(name(common_name)).issuer_name(name(common_name))
                .public_key(key.public_key()).serial_number(x509.random_serial_number())
                .not_valid_before(now - datetime.timedelta(days=1))
                .not_valid_after(now + datetime.timedelta(days=30))
                .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
                .add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False),
                               critical=True)
                .sign(key, hashes.SHA256()))
        return key, cert

    ca_key, ca_cert = authority("Trevalon Test Authority")
    other_key, other_cert = authority("Unrelated Test Authority")
    pem = serialization.Encoding.PEM

    def server_cert(file_name, names, issuer=(ca_key, ca_cert), expired=False):
        key = ec.generate_private_key(ec.SECP256R1())
        start = now - datetime.timedelta(days=10 if expired else 1)
        end = now - datetime.timedelta(days=2) if expired else now + datetime.timedelta(days=30)
        cert = (x509.CertificateBuilder()
                .subject_name(name(names[0].value if hasattr(names[0], "value") else "server"))
                .issuer_name(issuer[1].subject)
                .public_key(key.public_key()).serial_number(x509.random_serial_number())
                .not_valid_before(start)
                .not_valid_after(end)
                .add_extension(x509.SubjectAlternativeName(names), critical=False)
                .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
                .sign(issuer[0], hashes.SHA256()))
        with open(os.path.join(folder, file_name), "wb") as f:
            f.write(cert.public_bytes(pem))
            f.write(key.private_bytes(pem, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))

    server_cert("server.pem", [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))])
    # A certificate that signs itself, as many small hosting servers show.
    own_key = ec.generate_private_key(ec.SECP256R1())
    own_cert = (x509.CertificateBuilder()
                .subject_name(name("localhost")).issuer_name(name("localhost"))
                .public_key(own_key.public_key()).serial_number(x509.random_serial_number())
                .not_valid_before(now - datetime.timedelta(days=1))
                .not_valid_after(now + datetime.timedelta(days=30))
                .add_extension(x509.SubjectAlternativeName(
                    [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), critical=False)
                .sign(own_key, hashes.SHA256()))
    with open(os.path.join(folder, "selfsigned.pem"), "wb") as f:
        f.write(own_cert.public_bytes(pem))
        f.write(own_key.private_bytes(pem, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))
    # Signed by the same authority, but for another host.
    server_cert("wronghost.pem", [x509.DNSName("elsewhere.invalid")])
    # For this host, but no longer valid; and one from the unrelated authority.
    local = [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]
    server_cert("expired.pem", local, expired=True)
    server_cert("stranger.pem", local, issuer=(other_key, other_cert))
    with open(os.path.join(folder, "ca.pem"), "wb") as f:
        f.write(ca_cert.public_bytes(pem))
    with open(os.path.join(folder, "other-ca.pem"), "wb") as f:
        f.write(other_cert.public_bytes(pem))


def serve(args):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
    from pyftpdlib.servers import FTPServer

    from pyftpdlib.filesystems import AbstractedFS

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    if args.read_only:
        # The user may enter, list and read this folder, not change it.
        authorizer.override_perm(args.user, os.path.join(os.path.realpath(args.root), args.read_only), "elr",
                                 recursive=True)

    class ListingFS(AbstractedFS):
        def format_list(self, basedir, listing, ignore_err=True):
            list_all = getattr(self.cmd_channel, "list_all", False)
            if list_all and args.list_all == "empty":
                listing = []
            if (args.hide_dot_files and not list_all) or (list_all and args.list_all == "hidden"):
                listing = [name for name in listing if not name.startswith(".")]
            lines = super().format_list(basedir, listing, ignore_err)
            while True:
                # Shifted only while this generator runs, not while other
                # commands of the session are served between its lines.
                self.shifting = bool(args.list_shift)
                try:
                    line = next(lines)
                except StopIteration:
                    return
                finally:
                    self.shifting = False
                yield line

        def lstat(self, path):
            st = super().lstat(path)
            if not getattr(self, "shifting", False):
                return st
            fields = list(st[:10])
            fields[8] = st.st_mtime + args.list_shift
            return os.stat_result(fields)

    def is_probe(file):
        return re.match(r"^\.?tz\d+$", os.path.basename(file)) is not None

    def log_upload(verdict, file):
        if args.uploads_log:
            with open(args.uploads_log, "a", encoding="utf-8") as f:
                f.write("%s %s\n" % (verdict, os.path.basename(file)))

    class Behaviour:
        # Mixed into the handler class below, whichever base it has.
        def pre_process_command(self, line, cmd, arg):
            if args.transcript:
                shown = "PASS ****" if cmd == "PASS" else line
                with open(args.transcript, "a", encoding="utf-8") as f:
                    f.write(shown + "\n")
            if cmd == "MDTM" and args.refuse_mdtm:
                self.respond("502 Command not implemented.")
                return None
            if cmd == "MDTM" and args.deny_mdtm and re.search(args.deny_mdtm, os.path.basename(arg)):
                self.respond("550 %s: Permission denied." % os.path.basename(arg))
                return None
            if cmd == "MDTM" and args.hold_mdtm and not os.path.basename(arg).startswith(".tz"):
                held = getattr(self, "held_mdtm", [])
                held.append((line, cmd, arg))
                self.held_mdtm = held
                if len(held) < args.hold_mdtm:
                    return None
                self.held_mdtm = []
                for question in held:
                    super().pre_process_command(*question)
                return None
            if cmd == "PASV" and getattr(self, "refuse_passive", False):
                self.refuse_passive = False
                self.respond("425 Can't open data connection: all passive ports are busy.")
                return None
            if cmd == "LIST":
                self.list_all = arg.strip().lower() in ("-a", "-al", "-la")
                if self.list_all and args.list_all == "refuse":
                    self.respond("501 Unknown option.")
                    return None
            return super().pre_process_command(line, cmd, arg)

        def on_login(self, username):
            if args.login_folder:
                self.fs.cwd = args.login_folder
            return super().on_login(username)

        def on_file_received(self, file):
            log_upload("complete", file)
            if args.refuse_passive_after_stores and not is_probe(file):
                self.stores = getattr(self, "stores", 0) + 1
                if self.stores == args.refuse_passive_after_stores:
                    self.refuse_passive = True
            return super().on_file_received(file)

        def on_incomplete_file_received(self, file):
            log_upload("incomplete", file)
            return super().on_incomplete_file_received(file)

        def ftp_STOR(self, file, mode="w"):
            if args.refuse_store and re.search(args.refuse_store, os.path.basename(file)):
                self.respond("553 Refused by the test server.")
                return None
            self.late_confirmation = bool(args.late_probe_confirmation) and \
                os.path.basename(file).startswith(".tz")
            return super().ftp_STOR(file, mode)

        def respond(self, resp, *rest, **named):
            if resp.startswith("226") and getattr(self, "late_confirmation", False):
                self.late_confirmation = False
                self.ioloop.call_later(args.late_probe_confirmation,
                                       lambda: super(Behaviour, self).respond(resp, *rest, **named))
                return None
            return super().respond(resp, *rest, **named)
    if args.tls:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        class SessionReusingDTP(TLS_DTPHandler):
            # Like many servers, refuse a data connection that does not
            # resume the control connection's TLS session.
            def handle_ssl_established(self):
                from OpenSSL._util import lib
                if not lib.SSL_session_reused(self.socket._ssl):
                    self.cmd_channel.respond("522 Data connection must reuse the TLS session.")
                    self.close()
                    return
                super().handle_ssl_established()

            # pyftpdlib starts sending a listing before the client's TLS
            # handshake has come and then waits for reading without asking
            # its loop for it; let a send that needs to read register so.
            def initiate_send(self):
                with self._handle_ssl_want_rw():
                    super().initiate_send()

        class Handler(Behaviour, TLS_FTPHandler):
            pass
        Handler.dtp_handler = SessionReusingDTP
        Handler.certfile = os.path.join(args.tls, args.certificate)
        # Clients resume the control connection's TLS session on the data
        # connections; OpenSSL refuses that without a session id context.
        context = Handler.get_ssl_context()
        context.set_session_id(b"trevalon-test")
        if os.environ.get("FTP_TEST_TLS12"):
            from OpenSSL import SSL
            context.set_max_proto_version(SSL.TLS1_2_VERSION)
        Handler.tls_control_required = True
        Handler.tls_data_required = True
    else:
        class Handler(Behaviour, FTPHandler):
            pass
        if args.rate:
            class Throttled(ThrottledDTPHandler):
                read_limit = args.rate
                write_limit = args.rate
            Handler.dtp_handler = Throttled
    Handler.authorizer = authorizer
    Handler.abstracted_fs = ListingFS
    Handler.banner = "Test server ready."
    Handler.permit_foreign_addresses = False
    server = FTPServer(("127.0.0.1", args.port), Handler)
    server.max_cons = 64
    sys.stdout.write("PORT %d\n" % server.address[1])
    sys.stdout.flush()
    server.serve_forever(handle_exit=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root")
    parser.add_argument("--user", default="tester")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--tls")
    parser.add_argument("--certificate", default="server.pem")
    parser.add_argument("--rate", type=int, default=0)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--list-shift", type=int, default=0)
    parser.add_argument("--hide-dot-files", action="store_true")
    parser.add_argument("--list-all", choices=["show", "refuse", "empty", "hidden"], default="show")
    parser.add_argument("--login-folder")
    parser.add_argument("--transcript")
    parser.add_argument("--refuse-store")
    parser.add_argument("--make-certs")
    parser.add_argument("--read-only")
    parser.add_argument("--uploads-log")
    parser.add_argument("--refuse-mdtm", action="store_true")
    parser.add_argument("--hold-mdtm", type=int, default=0)
    parser.add_argument("--deny-mdtm")
    parser.add_argument("--late-probe-confirmation", type=float, default=0)
    parser.add_argument("--refuse-passive-after-stores", type=int, default=0)
    args = parser.parse_args()
    if args.make_certs:
        make_certs(args.make_certs)
        return
    import logging
    logging.basicConfig(level=getattr(logging, os.environ.get("FTP_TEST_LOG", "ERROR")))
    serve(args)


if __name__ == "__main__":
    main()
