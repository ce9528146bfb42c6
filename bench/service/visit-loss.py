#!/usr/bin/env python3
"""Visits lost when one of two brenvik-shortd instances on one PostgreSQL is killed.

Starts a throw-away PostgreSQL cluster on loopback, two instances on it and one hot
alias; each round sends redirects of the alias to both instances, kills one with
SIGKILL in the middle, stops the other with SIGTERM (which writes its counts), and
compares the redirects answered with the visits stored. The loss is given in
seconds of the killed instance's traffic.

    python3 bench/service/visit-loss.py BUILD_DIR [--rounds N] [--seconds S]
"""

import argparse
import http.client
import os
import pwd
import random
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

SERVER_USER = "nobody"  # PostgreSQL refuses to run as root


def as_server_user(args):
    return ["runuser", "-u", SERVER_USER, "--"] + args if os.geteuid() == 0 else args


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_cluster(folder):
    bin_dir = max(
        (os.path.join("/usr/lib/postgresql", v, "bin") for v in os.listdir("/usr/lib/postgresql")),
        key=lambda path: int(path.split("/")[4]))
    if os.geteuid() == 0:
        user = pwd.getpwnam(SERVER_USER)
        os.chown(folder, user.pw_uid, user.pw_gid)
    data = os.path.join(folder, "data")
    subprocess.run(as_server_user([f"{bin_dir}/initdb", "-D", data, "-U", "brenvik", "-A", "trust",
                                   "-E", "UTF8", "--locale=C"]), check=True,
                   stdout=subprocess.DEVNULL)
    port = free_port()
    options = f"-p {port} -c listen_addresses=127.0.0.1 -c unix_socket_directories={folder}"
    subprocess.run(as_server_user([f"{bin_dir}/pg_ctl", "-D", data, "-l",
                                   os.path.join(folder, "server.log"), "-o", options, "-w",
                                   "start"]), check=True, stdout=subprocess.DEVNULL)
    stop = as_server_user([f"{bin_dir}/pg_ctl", "-D", data, "-m", "fast", "-w", "stop"])
    return port, stop


def start_instance(shortd, uri):
    process = subprocess.Popen([shortd, "--db", uri, "--listen", "127.0.0.1:0"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = process.stdout.readline()  # "listening on http://127.0.0.1:PORT"
    return process, int(line.rsplit(":", 1)[1])


def hammer(port, stop, counts, index):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    while not stop.is_set():
        try:
            connection.request("GET", "/hot")
            reply = connection.getresponse()
            reply.read()
            if reply.status == 302:
                counts[index] += 1
        except (OSError, http.client.HTTPException):
            return


def psql(port, sql):
    return subprocess.run(["psql", "-h", "127.0.0.1", "-p", str(port), "-U", "brenvik", "-d",
                           "postgres", "-tAc", sql], check=True, capture_output=True,
                          text=True).stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--seconds", type=float, default=4.0)
    args = parser.parse_args()
    shortd = os.path.join(args.build_dir, "service", "brenvik-shortd")
    folder = tempfile.mkdtemp(prefix="brenvik-visit-loss-")
    port, stop_cluster = start_cluster(folder)
    uri = f"postgresql://brenvik@127.0.0.1:{port}/postgres"
    try:
        first, first_port = start_instance(shortd, uri)
        body = "url=https%3A%2F%2Fexample.com%2Fhot&alias=hot"
        connection = http.client.HTTPConnection("127.0.0.1", first_port, timeout=5)
        connection.request("POST", "/create.php", body,
                           {"Content-Type": "application/x-www-form-urlencoded"})
        assert connection.getresponse().status == 200
        first.terminate()
        first.wait()
        losses = []
        for round_number in range(args.rounds):
            stored_before = int(psql(port, "SELECT visits FROM links WHERE alias = 'hot'"))
            victim, victim_port = start_instance(shortd, uri)
            survivor, survivor_port = start_instance(shortd, uri)
            counts = [0, 0, 0, 0]
            stop = threading.Event()
            threads = [threading.Thread(target=hammer,
                                        args=(victim_port if i < 2 else survivor_port, stop,
                                              counts, i)) for i in range(4)]
            started = time.monotonic()
            for thread in threads:
                thread.start()
            time.sleep(args.seconds * random.uniform(0.5, 1.0))
            victim.kill()
            killed = time.monotonic()
            victim.wait()
            victim_rate = (counts[0] + counts[1]) / (killed - started)
            time.sleep(0.5)
            stop.set()
            for thread in threads:
                thread.join()
            survivor.terminate()
            survivor.wait()
            stored = int(psql(port, "SELECT visits FROM links WHERE alias = 'hot'")) - stored_before
            lost = sum(counts) - stored
            losses.append(lost / victim_rate)
            print(f"round {round_number + 1}: answered {sum(counts)}, stored {stored}, "
                  f"lost {lost} = {lost / victim_rate:.2f} s of the killed instance's traffic "
                  f"({victim_rate:.0f}/s)")
        print(f"loss in seconds: min {min(losses):.2f}, max {max(losses):.2f}, "
              f"mean {sum(losses) / len(losses):.2f} over {len(losses)} rounds")
    finally:
        subprocess.run(stop_cluster, stdout=subprocess.DEVNULL)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
