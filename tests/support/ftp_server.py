#!/usr/bin/python3
"""A real FTP server on loopback for the upload tests (pyftpdlib).

Binds 127.0.0.1 on a free port (or --port), writes "PORT <n>" to stdout, and serves one user whose home
is the root folder; a port it cannot listen on ends it at once with one line on stderr saying why.
Faults are asked for through a control file: the first upload (STOR or APPE) that starts after the
file appeared reads it, removes it and obeys its one line:
  drop N     the connection breaks after N bytes of the file arrived (control and data closed)
  fail451 N  the data is taken whole, then the server answers 451 instead of 226 (N ignored)
  stall N    the server stops reading after N bytes and keeps both connections open; the data
             connection's receive buffer stays at STALL_RCVBUF, so what the client can still hand
             over is bounded by its own send buffer
  hold N     the data is taken whole and written, then the final reply waits until a file named as
             the control file plus ".release" appears (N ignored); while it waits, the control file
             plus ".held" exists
"""
import argparse
import errno
import logging
import os
import socket
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

STALL_RCVBUF = 65536  # the kernel doubles it for its own bookkeeping
HOLD_POLL_SECONDS = 0.02


def read_control(path):
    if not path:
        return None, 0
    try:
        with open(path) as f:
            words = f.read().split()
        os.remove(path)
    except OSError:
        return None, 0
    if not words:
        return None, 0
    return words[0], int(words[1]) if len(words) > 1 else 0


def remove_quietly(path):
    try:
        os.remove(path)
    except OSError:
        pass


class FaultyDTPHandler(DTPHandler):
    control_path = None

    def enable_receiving(self, type, cmd):
        self.fault, self.fault_bytes = read_control(self.control_path)
        self.fault_got = 0
        self.holding = False
        if self.fault == "stall":
            # Set before the file's data is read: a set size stops the kernel from growing the buffer.
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, STALL_RCVBUF)
        return super().enable_receiving(type, cmd)

    def readable(self):
        if getattr(self, "fault", None) == "stall" and self.fault_got >= self.fault_bytes:
            return False
        if getattr(self, "holding", False):
            return False
        return super().readable()

    def handle_read(self):
        fault = getattr(self, "fault", None)
        if fault not in ("drop", "stall"):
            return super().handle_read()
        room = self.fault_bytes - self.fault_got
        if room <= 0:
            return
        try:
            chunk = self.recv(min(self.ac_in_buffer_size, room))
        except Exception:
            return super().handle_error()
        if not chunk:
            self.transfer_finished = True
            return
        self.tot_bytes_received += len(chunk)
        self.fault_got += len(chunk)
        self.file_obj.write(chunk)
        self.file_obj.flush()  # the listing shows exactly what arrived
        if fault == "drop" and self.fault_got >= self.fault_bytes:
            self.fault = None
            self.cmd_channel.close()  # closes the data channel too, without a reply

    handle_read_event = handle_read  # the base class binds its own handle_read under this name

    def handle_close(self):
        fault = getattr(self, "fault", None)
        if fault == "fail451" and self.receive and not self._closed:
            self.transfer_finished = True
            self._resp = ("451 Requested action aborted: local error in processing.", logging.debug)
            self.close()
            return
        if fault == "hold" and self.receive and not self._closed:
            if not self.holding:  # the client's end of the data: everything arrived
                self.holding = True
                self.file_obj.flush()
                self.modify_ioloop_events(0)  # the closed connection would wake the loop without end
                open(self.control_path + ".held", "w").close()
                self.wait_for_release()
            return
        super().handle_close()

    def wait_for_release(self):
        if self._closed:  # the client gave up first
            remove_quietly(self.control_path + ".held")
            return
        release = self.control_path + ".release"
        if not os.path.exists(release):
            self.ioloop.call_later(HOLD_POLL_SECONDS, self.wait_for_release)
            return
        remove_quietly(release)
        remove_quietly(self.control_path + ".held")
        self.fault = None
        super().handle_close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--control", default="")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()

    logging.basicConfig(level=logging.ERROR, stream=sys.stderr)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")

    FaultyDTPHandler.control_path = args.control
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.dtp_handler = FaultyDTPHandler
    handler.passive_ports = None
    handler.permit_foreign_addresses = False

    try:
        server = FTPServer(("127.0.0.1", args.port), handler)
    except OSError as e:
        # One sentence, as the service emulator says it, instead of a traceback. pyftpdlib raises the
        # bind's own error wrapped in another one.
        cause = e.args[0] if e.errno is None and e.args and isinstance(e.args[0], OSError) else e
        if cause.errno == errno.EADDRINUSE:
            reason = "the port is in use by another program"
        else:
            reason = cause.strerror or str(cause)
        print("ftp_server: cannot listen on 127.0.0.1:%d: %s" % (args.port, reason), file=sys.stderr, flush=True)
        sys.exit(1)
    server.max_cons = 64
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
