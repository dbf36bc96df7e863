#!/usr/bin/python3
"""A real SMTP server on a free loopback port, for tests.

    smtpd.py --ready FILE [--maildir DIR] [--log FILE] [--host ADDR]
             [--refuse ADDRESS]... [--refuse-data REPLY] [--silent]

Listens on ADDR (default 127.0.0.1) on a port the system picks, then writes
that port number to FILE (whole, by renaming a temporary file) and serves
until SIGTERM or SIGINT.

Default: aiosmtpd's SMTP server with its Mailbox handler; every accepted
message is delivered into the maildir DIR (DIR/new/), with the envelope in
the fields X-MailFrom and X-RcptTo that the handler adds.
--log FILE   one line per command the server got: "HELO name",
             "MAIL address", "RCPT address", "REFUSED address", "DATA",
             "DATA REFUSED"
--refuse A   RCPT TO for address A gets a two-line 550 reply (repeatable)
--refuse-data REPLY   the message is answered with REPLY (e.g. "554 No")
             instead of being delivered
--silent     no SMTP at all: connections are accepted and never answered
             (a server that has stopped responding)
"""

import argparse
import os
import signal
import socket
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox


class Handler(Mailbox):
    def __init__(self, maildir, log, refuse, refuse_data):
        super().__init__(maildir)
        self.log = log
        self.refuse = set(refuse)
        self.refuse_data = refuse_data

    def note(self, *words):
        if self.log:
            with open(self.log, "a", encoding="utf-8", errors="backslashreplace") as f:
                f.write(" ".join(words) + "\n")

    async def handle_HELO(self, server, session, envelope, hostname):
        self.note("HELO", hostname)
        session.host_name = hostname
        return "250 {}".format(server.hostname)

    async def handle_MAIL(self, server, session, envelope, address, options):
        self.note("MAIL", address)
        envelope.mail_from = address
        envelope.mail_options.extend(options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, options):
        if address in self.refuse:
            self.note("REFUSED", address)
            return ("550-5.1.1 <{0}>: Recipient address rejected\r\n"
                    "550 5.1.1 <{0}>: No such user here".format(address))
        self.note("RCPT", address)
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.refuse_data:
            self.note("DATA", "REFUSED")
            return self.refuse_data
        self.note("DATA")
        return await super().handle_DATA(server, session, envelope)


class BoundController(Controller):
    """A Controller serving on a socket that is already bound and listening,
    so that the port can be chosen by the system without a race."""

    def __init__(self, handler, sock):
        host, port = sock.getsockname()[:2]
        super().__init__(handler, hostname=host, port=port)
        self._sock = sock

    def _create_server(self):
        return self.loop.create_server(self._factory_invoker, sock=self._sock)


def listening_socket(host):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((host, 0))
    sock.listen(16)
    return sock


def serve_silently(sock, stop):
    held = []

    def accept():
        while not stop.is_set():
            try:
                conn, _ = sock.accept()
            except OSError:
                return
            held.append(conn)  # kept open, never written to

    threading.Thread(target=accept, daemon=True).start()
    while not stop.wait(0.2):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ready", required=True)
    parser.add_argument("--maildir")
    parser.add_argument("--log")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--refuse-data")
    parser.add_argument("--silent", action="store_true")
    args = parser.parse_args()
    if not args.silent and not args.maildir:
        parser.error("--maildir is required unless --silent")

    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop.set())

    sock = listening_socket(args.host)
    port = sock.getsockname()[1]
    controller = None
    if not args.silent:
        handler = Handler(args.maildir, args.log, args.refuse, args.refuse_data)
        controller = BoundController(handler, sock)
        controller.start()

    tmp = args.ready + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.rename(tmp, args.ready)

    if args.silent:
        serve_silently(sock, stop)
    else:
        while not stop.wait(0.2):
            pass
        controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
