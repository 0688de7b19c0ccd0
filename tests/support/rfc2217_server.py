#!/usr/bin/python3
"""A scripted RFC 2217 gateway for the network port's tests, on pyserial's server side.

Usage: rfc2217_server.py MODE LOG. Listens on a free port of the loopback address and prints it
on the first line of stdout; takes one connection after another until it is ended. Writes what it
saw to LOG, a line each: "connect", "close", "baud N", "linestate-mask M", "packet N".

Modes:
  loader        a boot loader behind the gateway: the first packet's answer comes with a
                NOTIFY-LINESTATE framing error (the "U" damaged on the line), every later
                packet is answered "U"
  last-glitch   a boot loader that misses the first packet and answers every later one "U";
                0.6 s after each "U" the gateway reports a framing error without a character
  ignore-baud   never answers SET-BAUDRATE
  refuse-baud   its line stays at 9600 baud whatever is asked
  endless-sub   answers the greeting with IAC SB and then bytes without end
"""
import socket
import struct
import sys
import time

import serial
import serial.rfc2217 as rfc2217

mode, log_path = sys.argv[1], sys.argv[2]
log = open(log_path, "a", buffering=1)


class Line:
    """The gateway's serial line: it keeps what it is set to."""

    def __init__(self):
        self.baudrate, self.bytesize, self.parity, self.stopbits = 9600, 8, serial.PARITY_NONE, 1
        self.xonxoff = self.rtscts = self.dtr = self.rts = self.break_condition = False
        self.cts = self.dsr = self.ri = self.cd = False

    def __setattr__(self, name, value):
        if name == "baudrate" and "baudrate" in self.__dict__:
            log.write("baud %d\n" % value)
            if mode == "refuse-baud":
                return
        object.__setattr__(self, name, value)

    def reset_input_buffer(self):
        pass

    def reset_output_buffer(self):
        pass


class Manager(rfc2217.PortManager):
    def _telnet_process_subnegotiation(self, suboption):
        if suboption[1:2] == rfc2217.SET_LINESTATE_MASK:
            log.write("linestate-mask %d\n" % suboption[2])
        if mode == "ignore-baud" and suboption[1:2] == rfc2217.SET_BAUDRATE:
            return
        super()._telnet_process_subnegotiation(suboption)


class Connection:
    def __init__(self, sock):
        self.sock = sock

    def write(self, data):
        self.sock.sendall(data)


def serve(sock):
    log.write("connect\n")
    conn = Connection(sock)
    manager = Manager(Line(), conn)
    packets = 0
    pending = b""
    while True:
        try:
            data = sock.recv(4096)
        except OSError:
            break
        if not data:
            break
        if mode == "endless-sub":
            # Only after the client has asked for the COM-PORT-OPTION.
            try:
                sock.sendall(rfc2217.IAC + rfc2217.SB)
                while True:
                    sock.sendall(b"\x55" * 65536)
            except OSError:
                break
        pending += b"".join(manager.filter(data))
        while b"\n" in pending:
            _, pending = pending.split(b"\n", 1)
            packets += 1
            log.write("packet %d\n" % packets)
            if mode == "last-glitch":
                if packets > 1:
                    conn.write(b"U")
                    time.sleep(0.6)
                    error = struct.pack("B", rfc2217.LINESTATE_MASK_FRAMING_ERROR)
                    manager.rfc2217_send_subnegotiation(rfc2217.SERVER_NOTIFY_LINESTATE, error)
                continue
            if mode == "loader" and packets == 1:
                error = struct.pack("B", rfc2217.LINESTATE_MASK_FRAMING_ERROR)
                if manager.linstate_mask & rfc2217.LINESTATE_MASK_FRAMING_ERROR:
                    manager.rfc2217_send_subnegotiation(rfc2217.SERVER_NOTIFY_LINESTATE, error)
                conn.write(b"\xd5")
            else:
                conn.write(b"U")
    log.write("close\n")
    sock.close()


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(4)
print(listener.getsockname()[1], flush=True)
while True:
    client, _ = listener.accept()
    serve(client)
