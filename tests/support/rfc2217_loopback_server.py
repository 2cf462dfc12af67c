#!/usr/bin/python3
"""A network serial port for tests, served by python3-serial's RFC 2217 code.

The "port" behind it is a loopback plug: every byte written comes back, and DSR
follows RTS. It listens on 127.0.0.1 (port chosen by the system), prints the port
number on a line of its own, serves one client, logs what the client set to the file
named by its first argument, and ends when the client leaves or after a time limit.
"""

import socket
import sys
import threading

import serial
from serial.rfc2217 import PortManager

TIME_LIMIT_S = 60


class LoopbackPort:
    """The attributes PortManager drives, with DSR wired to RTS."""

    def __init__(self, log):
        self._log = log
        self.manager = None
        self.echo = None
        self.baudrate = 115200
        self.bytesize = serial.EIGHTBITS
        self.parity = serial.PARITY_ODD
        self.stopbits = serial.STOPBITS_TWO
        self.xonxoff = False
        self.rtscts = True
        self.dtr = False
        self.break_condition = False
        self.cts = False
        self.ri = False
        self.cd = False
        self._rts = False

    def __setattr__(self, name, value):
        object.__setattr__(self, name, value)
        if name in ("baudrate", "bytesize", "parity", "stopbits", "rtscts", "dtr", "break_condition"):
            if getattr(self, "_log", None) and getattr(self, "manager", None):
                self._log("%s %s" % (name, value))

    @property
    def rts(self):
        return self._rts

    @rts.setter
    def rts(self, value):
        self._rts = value
        self._log("rts %s" % value)
        # The line changes at once, so its notification goes out before the answer.
        if self.manager is not None:
            self.manager.check_modem_lines()

    @property
    def dsr(self):
        return self._rts

    def reset_input_buffer(self):
        pass

    def reset_output_buffer(self):
        pass


class Connection:
    def __init__(self, sock):
        self._sock = sock
        self._lock = threading.Lock()

    def write(self, data):
        with self._lock:
            self._sock.sendall(data)


def main():
    log_file = open(sys.argv[1], "w", buffering=1)

    def log(text):
        log_file.write(text + "\n")

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(TIME_LIMIT_S)
    print(listener.getsockname()[1], flush=True)
    try:
        client, _ = listener.accept()
    except socket.timeout:
        return
    client.settimeout(TIME_LIMIT_S)
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    connection = Connection(client)
    port = LoopbackPort(log)
    port.manager = PortManager(port, connection)
    while True:
        try:
            data = client.recv(4096)
        except (socket.timeout, OSError):
            break
        if not data:
            break
        try:
            payload = b"".join(port.manager.filter(data))
            if payload:
                log("data %s" % payload.hex())
                connection.write(b"".join(port.manager.escape(payload)))
        except OSError:
            break  # the client left while answers were still going out
    client.close()
    log("closed")


if __name__ == "__main__":
    main()
