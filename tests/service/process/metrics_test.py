#!/usr/bin/python3
"""brenvik-shortd's /metrics read by Prometheus's own parser: every family parses,
and the counters move with the requests made."""

import os
import signal
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

from prometheus_client.parser import text_string_to_metric_families

TIMEOUT = 10


def request(url, data=None):
    """Status of one request; redirects are not followed."""

    class NoRedirect(urllib.request.HTTPRedirectHandler):
        def redirect_request(self, *args, **kwargs):
            return None

    opener = urllib.request.build_opener(NoRedirect)
    try:
        with opener.open(url, data=data, timeout=TIMEOUT) as reply:
            reply.read()
            return reply.status
    except urllib.error.HTTPError as error:
        return error.code


def scrape(base):
    with urllib.request.urlopen(base + "/metrics", timeout=TIMEOUT) as reply:
        assert reply.headers["Content-Type"].startswith("text/plain; version=0.0.4"), reply.headers
        text = reply.read().decode("utf-8")
    samples = {}
    for family in text_string_to_metric_families(text):
        for sample in family.samples:
            key = (sample.name, tuple(sorted(sample.labels.items())))
            samples[key] = sample.value
    return samples


def value(samples, name, **labels):
    return samples.get((name, tuple(sorted(labels.items()))), 0)


def main():
    shortd = sys.argv[1]
    failures = []

    def check(what, got, expected):
        if got != expected:
            failures.append(f"{what}: {got} != {expected}")

    with tempfile.TemporaryDirectory() as folder:
        bad = subprocess.run([shortd, "--metrics-from", "not-an-address"],
                             capture_output=True, timeout=TIMEOUT)
        check("exit status for a bad --metrics-from", bad.returncode, 2)

        service = subprocess.Popen(
            [shortd, "--listen", "127.0.0.1:0", "--db", os.path.join(folder, "links.db"),
             "--rate-limit", "1", "--limit-loopback", "--metrics-from", "192.0.2.0/24"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            line = service.stdout.readline()
            assert line.startswith("listening on http://"), line
            base = line.split("listening on ")[1].strip()

            before = scrape(base)
            check("create", request(base + "/create.php", b"url=https%3A%2F%2Fexample.com%2F&alias=m1"), 200)
            check("create over the limit", request(base + "/create.php", b"url=https%3A%2F%2Fexample.com%2F2"), 429)
            check("redirect", request(base + "/m1"), 302)
            check("missing", request(base + "/missing"), 404)
            check("health", request(base + "/healthz"), 200)
            after = scrape(base)

            def moved(name, **labels):
                return value(after, name, **labels) - value(before, name, **labels)

            requests = "brenvik_http_requests_total"
            check("creates answered 200", moved(requests, route="create", status="200"), 1)
            check("creates answered 429", moved(requests, route="create", status="429"), 1)
            check("redirects answered 302", moved(requests, route="redirect", status="302"), 1)
            check("redirects answered 404", moved(requests, route="redirect", status="404"), 1)
            check("health checks", moved(requests, route="healthz", status="200"), 1)
            check("rate-limit refusals", moved("brenvik_rate_limited_total"), 1)
            check("create latencies", moved("brenvik_create_duration_seconds_count"), 2)
            check("redirect latencies", moved("brenvik_redirect_duration_seconds_count"), 2)
            check("redirects in the +Inf bucket",
                  moved("brenvik_redirect_duration_seconds_bucket", le="+Inf"), 2)
            if moved("brenvik_store_duration_seconds_count") < 3:
                failures.append("store calls were not timed")
            check("store errors", moved("brenvik_store_errors_total"), 0)
            check("links", value(after, "brenvik_links"), 1)
        finally:
            service.send_signal(signal.SIGTERM)
            try:
                check("exit status after SIGTERM", service.wait(timeout=15), 0)
            except subprocess.TimeoutExpired:
                service.kill()
                failures.append("did not stop on SIGTERM")

    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
