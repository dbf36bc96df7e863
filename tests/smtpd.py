#!/usr/bin/python3
"""A real SMTP server on a free loopback port, for tests.

    smtpd.py --ready FILE [--maildir DIR] [--log FILE] [--host ADDR]
             [--refuse ADDRESS]... [--refuse-data REPLY] [--silent]
             [--no-ehlo] [--no-8bitmime] [--smtputf8]
             [--daemon --while-exists PATH]

Listens on ADDR (default 127.0.0.1) on a port the system picks, then writes
that port number to FILE (whole, by renaming a temporary file) and serves
until SIGTERM or SIGINT, or until the process that started it is gone (so a
crashed test leaves no server behind).

Default: aiosmtpd's SMTP server with its Mailbox handler; every accepted
message is delivered into the maildir DIR (DIR/new/), with the envelope in
the fields X-MailFrom and X-RcptTo that the handler adds.
--log FILE   one line per command the server got: "HELO name",
             "EHLO name", "MAIL address [PARAMETER...]", "RCPT address",
             "REFUSED address", "DATA", "DATA REFUSED"
--refuse A   RCPT TO for address A gets a two-line 550 reply (repeatable)
--refuse-data REPLY   the message is answered with REPLY (e.g. "554 No")
             instead of being delivered
--no-ehlo    EHLO is answered with 502 (a server that knows only HELO)
--no-8bitmime  EHLO does not offer 8BITMIME (a 7-bit server)
--smtputf8   EHLO offers SMTPUTF8, and addresses may be UTF-8
--silent     no SMTP at all: connections are accepted and never answered
             (a server that has stopped responding)
--daemon     for shell scripts: the server goes to the background, and the
             command prints the port and returns once it is ready (status 1
             when it does not come up). The server then serves until PATH
             of --while-exists (required) no longer exists, e.g. the
             scenario's temporary root, or until SIGTERM:
                 port=$(/usr/bin/python3 smtpd.py --daemon --while-exists "$TMP" \
                        --ready "$TMP/smtp.port" --maildir "$TMP/maildir")
"""

import argparse
import os
import signal
import socket
import sys
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox


class Handler(Mailbox):
    def __init__(self, maildir, log, refuse, refuse_data, no_ehlo=False, no_8bitmime=False):
        super().__init__(maildir)
        self.log = log
        self.refuse = set(refuse)
        self.refuse_data = refuse_data
        self.no_ehlo = no_ehlo
        self.no_8bitmime = no_8bitmime

    def note(self, *words):
        if self.log:
            with open(self.log, "a", encoding="utf-8", errors="backslashreplace") as f:
                f.write(" ".join(words) + "\n")

    async def handle_HELO(self, server, session, envelope, hostname):
        self.note("HELO", hostname)
        session.host_name = hostname
        return "250 {}".format(server.hostname)

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        self.note("EHLO", hostname)
        if self.no_ehlo:
            session.extended_smtp = False
            return ["502 5.5.2 Error: command not recognized"]
        session.host_name = hostname
        if self.no_8bitmime:
            responses = [r for r in responses if r[4:] != "8BITMIME"]
        return responses

    async def handle_MAIL(self, server, session, envelope, address, options):
        self.note("MAIL", address, *options)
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

    def __init__(self, handler, sock, **smtp):
        host, port = sock.getsockname()[:2]
        super().__init__(handler, hostname=host, port=port, **smtp)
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


def serve_silently(sock):
    held = []

    def accept():
        while True:
            try:
                conn, _ = sock.accept()
            except OSError:
                return
            held.append(conn)  # kept open, never written to

    threading.Thread(target=accept, daemon=True).start()


def wait_until_ready(path, child):
    """The parent side of --daemon: the port once the server is up."""
    for _ in range(400):
        try:
            with open(path) as f:
                return int(f.read())
        except (OSError, ValueError):
            pass
        pid, _ = os.waitpid(child, os.WNOHANG)
        if pid == child:
            return None
        time.sleep(0.05)
    return None


def detach():
    """The child side of --daemon: no terminal, no inherited output."""
    os.setsid()
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    os.close(null)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ready", required=True)
    parser.add_argument("--maildir")
    parser.add_argument("--log")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--refuse-data")
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--no-ehlo", action="store_true")
    parser.add_argument("--no-8bitmime", action="store_true")
    parser.add_argument("--smtputf8", action="store_true")
    parser.add_argument("--daemon", action="store_true")
    parser.add_argument("--while-exists")
    args = parser.parse_args()
    if not args.silent and not args.maildir:
        parser.error("--maildir is required unless --silent")
    if args.daemon and not args.while_exists:
        parser.error("--daemon needs --while-exists")

    parent = os.getppid()
    if args.daemon:
        child = os.fork()
        if child:
            port = wait_until_ready(args.ready, child)
            if port is None:
                return 1
            print(port)
            return 0
        detach()
        parent = None

    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop.set())

    sock = listening_socket(args.host)
    port = sock.getsockname()[1]
    controller = None
    if not args.silent:
        handler = Handler(args.maildir, args.log, args.refuse, args.refuse_data,
                          args.no_ehlo, args.no_8bitmime)
        controller = BoundController(handler, sock, enable_SMTPUTF8=args.smtputf8)
        controller.start()

    tmp = args.ready + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.rename(tmp, args.ready)

    if args.silent:
        serve_silently(sock)

    def done():
        if args.while_exists and not os.path.exists(args.while_exists):
            return True
        return parent is not None and os.getppid() != parent

    while not stop.wait(0.2) and not done():
        pass
    if controller:
        controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
