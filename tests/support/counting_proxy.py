#!/usr/bin/python3
"""A TCP relay in front of a gateway that counts the connections made through it.

Usage: counting_proxy.py TARGET_PORT LOG. Listens on a free port of the loopback address, prints
it on the first line of stdout, relays every connection to TARGET_PORT on the loopback address
and writes "connect" to LOG for each one and "close" when it ends.
"""
import socket
import sys
import threading

target, log_path = int(sys.argv[1]), sys.argv[2]
log = open(log_path, "a", buffering=1)


def pump(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    try:
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def relay(client):
    log.write("connect\n")
    server = socket.create_connection(("127.0.0.1", target))
    for s in (client, server):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    back = threading.Thread(target=pump, args=(server, client))
    back.start()
    pump(client, server)
    back.join()
    client.close()
    server.close()
    log.write("close\n")


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(4)
print(listener.getsockname()[1], flush=True)
while True:
    client, _ = listener.accept()
    threading.Thread(target=relay, args=(client,), daemon=True).start()
