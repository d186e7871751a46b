#!/usr/bin/python3
"""Reads the hub's status endpoint as an operator's page and a scraper would,
once a second until it is ended (SIGTERM) or SECONDS have passed: /metrics,
/status and / in turn.
Writes one JSON line per request to FILE: the time, the path, the HTTP status
(null when there was no answer), the seconds it took, whether the body was
what the path serves, and for /metrics the samples the soak checks.

  soak-poll.py --port P --out FILE --for SECONDS
"""

import argparse
import http.client
import json
import signal
import sys
import time

PATHS = ('/metrics', '/status', '/')
SAMPLES = ('zenthub_array_capacity', 'zenthub_array_waiting', 'zenthub_array_refused_records_total',
           'zenthub_email_messages_sent_total', 'zenthub_shell_commands_started_total',
           'zenthub_store_inserts_total', 'zenthub_forwards_total')


def samples(text):
    found = {}
    for line in text.splitlines():
        if line.startswith('#'):
            continue
        name, _, rest = line.partition(' ')
        base = name.partition('{')[0]
        if base in SAMPLES:
            try:
                found[name] = float(rest.split()[0])
            except (ValueError, IndexError):
                found[name] = None
    return found


def body_fits(path, body):
    if path == '/metrics':
        return b'zenthub_array_capacity' in body
    if path == '/status':
        try:
            return isinstance(json.loads(body), dict)
        except ValueError:
            return False
    return body.lstrip().lower().startswith(b'<!doctype html')


def poll(port, path):
    record = {'t': time.time(), 'path': path, 'status': None}
    start = time.monotonic()
    try:
        connection = http.client.HTTPConnection('127.0.0.1', port, timeout=5)
        connection.request('GET', path)
        response = connection.getresponse()
        body = response.read()
        connection.close()
        record['status'] = response.status
        record['fits'] = body_fits(path, body)
        if path == '/metrics':
            record['samples'] = samples(body.decode('utf-8', 'replace'))
    except (OSError, http.client.HTTPException) as error:
        record['error'] = str(error)[:200]
    record['seconds'] = round(time.monotonic() - start, 3)
    return record


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--port', type=int, required=True)
    parser.add_argument('--out', required=True)
    parser.add_argument('--for', dest='seconds', type=float, required=True)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    with open(args.out, 'a', encoding='utf-8') as out:
        end = time.monotonic() + args.seconds
        while time.monotonic() < end:
            started = time.monotonic()
            for path in PATHS:
                out.write(json.dumps(poll(args.port, path)) + '\n')
            out.flush()
            time.sleep(max(0.0, 1.0 - (time.monotonic() - started)))


if __name__ == '__main__':
    main()
