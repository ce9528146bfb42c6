#!/usr/bin/env python3
"""Connection holders against brenvik-shortd, and a client trying to get in meanwhile.

HOLDERS addresses (127.0.1.1, 127.0.1.2, ...) each keep PER connections open to the
service, reconnecting at once whenever the service closes one; half of them stay
silent, half send one request and keep the connection alive. Meanwhile one client
on 127.0.0.1 sends GET /healthz on a new connection after another, each given two
seconds. Runs for SECONDS, then prints what the client got and how many holder
connections the service closed. Loopback only; bounded in time and connections.

  python3 bench/service/connection-flood.py PORT [--holders 20] [--per 55] [--seconds 20]
"""
import argparse
import errno
import selectors
import socket
import statistics
import threading
import time

REQUEST = b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"


def Holders(port, holders, per, stop, counts):
    selector = selectors.DefaultSelector()

    def Open(address, index):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        sock.bind((address, 0))
        try:
            sock.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        except OSError as error:
            sock.close()
            if error.errno in (errno.EADDRNOTAVAIL, errno.ECONNREFUSED):
                return
            raise
        counts["opened"] += 1
        selector.register(sock, selectors.EVENT_READ | selectors.EVENT_WRITE, (address, index, False))

    for h in range(holders):
        for i in range(per):
            Open("127.0.1.%d" % (h + 1), i)
    while not stop.is_set():
        for key, events in selector.select(timeout=0.1):
            sock = key.fileobj
            address, index, sent = key.data
            if events & selectors.EVENT_WRITE and not sent:
                if index % 2 == 1:
                    try:
                        sock.send(REQUEST)
                    except OSError:
                        pass
                selector.modify(sock, selectors.EVENT_READ, (address, index, True))
                continue
            if events & selectors.EVENT_READ:
                try:
                    data = sock.recv(65536)
                except OSError:
                    data = b""
                if data:
                    continue
                selector.unregister(sock)
                sock.close()
                counts["closed by the service"] += 1
                if not stop.is_set():
                    Open(address, index)
    for key in list(selector.get_map().values()):
        key.fileobj.close()


def Probe(port):
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as sock:
            sock.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            reply = b""
            while True:
                data = sock.recv(4096)
                if not data:
                    break
                reply += data
        ok = reply.startswith(b"HTTP/1.1 200 ")
    except OSError:
        ok = False
    return ok, time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("--holders", type=int, default=20)
    parser.add_argument("--per", type=int, default=55)
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()
    stop = threading.Event()
    counts = {"opened": 0, "closed by the service": 0}
    holder = threading.Thread(target=Holders, args=(args.port, args.holders, args.per, stop, counts))
    holder.start()
    time.sleep(2)  # the holders are in before the client starts
    served, failed, times = 0, 0, []
    deadline = time.monotonic() + args.seconds
    while time.monotonic() < deadline:
        ok, seconds = Probe(args.port)
        if ok:
            served += 1
            times.append(seconds)
        else:
            failed += 1
    stop.set()
    holder.join()
    print("holders: %d addresses x %d connections; holder connections opened %d, closed by the service %d"
          % (args.holders, args.per, counts["opened"], counts["closed by the service"]))
    print("client: %d served, %d failed in %.0f s" % (served, failed, args.seconds))
    if times:
        times.sort()
        print("client latency: median %.1f ms, 99th percentile %.1f ms, max %.1f ms"
              % (1000 * statistics.median(times), 1000 * times[int(0.99 * (len(times) - 1))],
                 1000 * times[-1]))


if __name__ == "__main__":
    main()
