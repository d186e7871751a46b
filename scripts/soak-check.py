#!/usr/bin/python3
"""Checks a soak run from the hub's side: its log file, the store, the
simulator's JSON summary, and where given the polls of the status endpoint
(scripts/soak-poll.py), the Maildir of the SMTP recorder and the shell
command's record.

  soak-check.py --log FILE --summary FILE --outputs N [--stored FILE]
                [--polls FILE] [--slots N] [--fill] [--mail DIR] [--shell FILE] [--operator-steps N]

--stored FILE holds one "PacketID|Field00" line per row of the store's data
table. Checks:
  * every forward of a record (one "Send data to" line per output, in output
    order) reaches every output whose client the log shows connected then, and
    no output twice;
  * each C record goes out as often as the simulator's ranges allow (a C the
    hub must forward is forwarded; one it must not, is not); no other record
    is ever forwarded;
  * each "Removing" packet is in the store when the log shows the store
    connected at its removal, unless its insert failed with a logged error;
  * no FATAL line (with --fill: none but the full array's, and at least one);
  * --polls: from the first answer on every poll was answered with what its
    path serves (the hub never ended nor stopped answering), /metrics gave the
    array's size as NoPairSlots (--slots, default 1000) and no more waiting;
    with --fill it counted refused records;
  * --mail: every message the hub counted as sent was received, each with its
    From, To and Subject, and there was at least one;
  * --shell: every shell command the hub counted as started ran, at least one;
    after --operator-steps N > 0 (each changes the command's first argument to
    "operator-K"), a run carries the last one's.
Prints a summary line and every finding; exits 1 when there are findings.
"""

import argparse
import datetime
import email
import email.policy
import json
import os
import re
import sys

SEND = 'System: Send data to '
FAILED = 'System: Failed to send packet to'
REMOVING = 'System: Removing '
ARRAY_FULL = 'System: FATAL  NoPairArray exceeded array size'
OUTPUT = re.compile(r'(OUT\d{2})')
CLOSING = ('Event: Remote close request', 'System: Close port', 'System: Socket heart beat has failed',
           'System: Client does not read', 'Event: Error on Connection Request', 'System: Reset to Listen',
           'System: Update closing output socket', 'System: UPDATE: Closing port')
OPENING = ('Event: Incoming request on port', )
# A send that fails (its client gone) just before the close is logged is no fault.
CLOSE_GRACE = datetime.timedelta(seconds=2)


def parse_time(text):
    try:
        return datetime.datetime.strptime(text, '%Y-%m-%d %H:%M:%S')
    except ValueError:
        return None


def read_log(path):
    lines = []
    with open(path, encoding='utf-8', errors='replace', newline='\n') as f:
        for number, raw in enumerate(f, 1):
            parts = raw.rstrip('\r\n').split('\t', 2)
            # Lines of a message that runs over several carry no time and word.
            if len(parts) < 3 or parse_time(parts[0]) is None:
                continue
            lines.append((number, parse_time(parts[0]), parts[1], parts[2]))
    return lines


def output_index(name):
    return int(name[3:]) - 1


class Group:
    def __init__(self, at, line_no, connected):
        self.at = at
        self.line_no = line_no
        self.connected = set(connected)
        self.record = None
        self.sent = []
        self.failed = []
        self.last = -1


def check(log, summary, outputs, stored, fill=False):
    findings = []
    ranges = {rid: (low, high) for rid, low, high in summary.get('hubForwards', [])}

    connected = set()
    groups = []
    group = None
    closes = {}  # output -> times its close lines were logged
    store_up = False
    insert_failed = False
    removed = 0
    removed_while_up = 0
    excused = 0
    missing_in_store = []
    fatal = 0
    refusals = 0

    for line_no, at, word, message in log:
        number = line_no - 1
        # The hub's own; a store's error text may hold a FATAL of its server.
        if fill and message.startswith(ARRAY_FULL):
            refusals += 1
        elif message.startswith('System: FATAL'):
            fatal += 1
            findings.append('FATAL line %d: %s' % (number + 1, message[:160]))
        if word == 'Outputs' and (message.startswith(SEND) or message.startswith(FAILED)):
            if message.startswith(SEND):
                rest = message[len(SEND):]
                name, _, record = rest.partition('  ')
            else:
                name, record = message[len(FAILED):].strip(), None
            if not OUTPUT.fullmatch(name):
                findings.append('line %d: an output that is not one of the run: %s' % (number + 1, message[:120]))
                continue
            index = output_index(name)
            rid = record.split('|', 1)[0] if record is not None else None
            if (group is None or index <= group.last
                    or (rid is not None and group.record is not None and rid != group.record)):
                group = Group(at, number + 1, connected)
                groups.append(group)
            group.last = index
            if rid is not None:
                group.record = rid
                group.sent.append(name)
            else:
                group.failed.append(name)
            continue
        group = None
        if word == 'Outputs':
            if message.startswith(OPENING):
                found = OUTPUT.search(message)
                if found:
                    connected.add(found.group(1))
            elif message.startswith(CLOSING):
                found = OUTPUT.search(message)
                if found:
                    connected.discard(found.group(1))
                    closes.setdefault(found.group(1), []).append(at)
        elif word == 'System':
            if 'OSD: SQL Database Connected' in message or 'OSD: SQL Database already Connected' in message:
                store_up = True
            elif ('CSD: SQL Database closed' in message or message.startswith('OpenSQL')
                  or message.startswith('System: SQL has been disabled')):
                # OpenSQL starts the error event of a failed open: the store is not connected.
                store_up = False
            elif 'IMD: SQL inserts held' in message:
                # A failed insert of either table holds every later one until the store is opened again.
                store_up = False
            elif 'IMD: SQL Database Error' in message:
                # A failed insert holds every later one until the store is opened again.
                insert_failed = True
                store_up = False
        elif word == 'Rules' and message.startswith(REMOVING):
            removed += 1
            packet, _, record = message[len(REMOVING):].partition('  ')
            if insert_failed:
                excused += 1
                insert_failed = False
            elif store_up:
                removed_while_up += 1
                if stored is not None and (packet, record.split('|', 1)[0]) not in stored:
                    missing_in_store.append('line %d: packet %s (%s) was removed while the store was connected '
                                            'and is not in the store' % (number + 1, packet, record[:50]))

    forwards = {}
    deliveries = 0
    for g in groups:
        if g.record is None:
            if g.connected:
                findings.append('line %d: a forward reached no output while %s had a client'
                                % (g.line_no, ', '.join(sorted(g.connected))))
            continue
        forwards[g.record] = forwards.get(g.record, 0) + 1
        deliveries += len(g.sent)
        if len(set(g.sent)) != len(g.sent):
            findings.append('line %d: %s went to an output twice in one forward' % (g.line_no, g.record))
        for name in sorted(g.connected - set(g.sent)):
            soon = name in g.failed and any(g.at <= t <= g.at + CLOSE_GRACE for t in closes.get(name, []))
            if not soon:
                findings.append('line %d: %s did not reach %s, whose client was connected'
                                % (g.line_no, g.record, name))

    must = must_not = 0
    for rid, (low, high) in ranges.items():
        count = forwards.get(rid, 0)
        must += 1 if low > 0 else 0
        must_not += 1 if high == 0 else 0
        if count < low:
            findings.append('%s: forwarded %d times, at least %d expected' % (rid, count, low))
        elif count > high:
            findings.append('%s: forwarded %d times, at most %d allowed' % (rid, count, high))
    for rid, count in forwards.items():
        if rid not in ranges:
            findings.append('%s: forwarded %d times and is no C record the hub took in' % (rid, count))

    findings.extend(missing_in_store)
    if fill and refusals == 0:
        findings.append('the array was to be filled, and no record was refused')
    print('hub side: %d forwards (%d deliveries to outputs) of %d C records (%d must go, %d must not); '
          '%d packets removed, %d while the store was connected, %d with a logged insert failure%s; '
          '%d FATAL lines%s'
          % (len([g for g in groups if g.record]), deliveries, len(ranges), must, must_not, removed,
             removed_while_up, excused, '' if stored is not None else ' (store not read)', fatal,
             ', %d refusals of the full array' % refusals if fill else ''))
    return findings


def metric_sum(samples, name):
    values = [v for k, v in samples.items() if k.partition('{')[0] == name and v is not None]
    return int(sum(values)) if values else None


def check_polls(polls, slots, fill):
    """Returns the findings and the last /metrics samples."""
    findings = []
    answered = [k for k, p in enumerate(polls) if p.get('status') == 200]
    if not answered:
        return ['the status endpoint never answered (%d polls)' % len(polls)], {}
    failures = []
    last = {}
    refused = 0
    for poll in polls[answered[0]:]:
        when = datetime.datetime.fromtimestamp(poll['t']).strftime('%H:%M:%S')
        if poll.get('status') != 200 or not poll.get('fits'):
            failures.append('%s %s: %s' % (when, poll['path'], poll.get('error') or 'status %s, body %s'
                                           % (poll.get('status'), 'as served' if poll.get('fits') else 'wrong')))
            continue
        if poll['path'] != '/metrics':
            continue
        last = poll.get('samples', {})
        capacity = metric_sum(last, 'zenthub_array_capacity')
        waiting = metric_sum(last, 'zenthub_array_waiting')
        if capacity != slots:
            failures.append('%s /metrics: the array holds %s slots, NoPairSlots is %d' % (when, capacity, slots))
        if waiting is None or capacity is None or waiting > capacity:
            failures.append('%s /metrics: %s waiting in %s slots' % (when, waiting, capacity))
        refused = max(refused, metric_sum(last, 'zenthub_array_refused_records_total') or 0)
    findings.extend(failures[:20])
    if len(failures) > 20:
        findings.append('... and %d more failed polls' % (len(failures) - 20))
    if fill and refused == 0:
        findings.append('/metrics: the array was to be filled, and it refused no record')
    print('status endpoint: %d polls, %d from its first answer on, %d failed; %d refused records counted'
          % (len(polls), len(polls) - answered[0], len(failures), refused))
    return findings, last


def check_mail(messages, sent):
    findings = []
    for name, message in messages:
        for header in ('From', 'To', 'Subject'):
            if not (message.get(header) or '').strip():
                findings.append('mail %s: no %s' % (name, header))
    if not messages:
        findings.append('no e-mail reached the SMTP recorder')
    if sent is not None and len(messages) < sent:
        findings.append('the hub counted %d e-mails sent, the SMTP recorder received %d' % (sent, len(messages)))
    print('mail: %d messages received, %s counted sent at the last poll' % (len(messages), sent))
    return findings


def check_shell(runs, started, operator_steps):
    findings = []
    if not runs:
        findings.append('the shell command never ran')
    if started is not None and len(runs) < started:
        findings.append('the hub counted %d shell commands started, %d ran' % (started, len(runs)))
    marker = 'operator-%d' % operator_steps
    if operator_steps > 0 and not any(run and run[0] == marker for run in runs):
        findings.append('no shell command ran with the text of the last parameter re-read (%s)' % marker)
    print('shell: %d runs, %s counted started at the last poll' % (len(runs), started))
    return findings


def read_polls(path):
    polls = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.strip()
            if line:
                polls.append(json.loads(line))
    return polls


def read_mail(path):
    messages = []
    for sub in ('new', 'cur'):
        folder = os.path.join(path, sub)
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name), 'rb') as f:
                messages.append((name, email.message_from_binary_file(f, policy=email.policy.default)))
    return messages


def read_shell(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding='utf-8', errors='replace') as f:
        return [line.rstrip('\n').rstrip('\t').split('\t') for line in f if line.strip()]


def read_stored(path):
    stored = set()
    with open(path, encoding='utf-8', errors='replace') as f:
        for line in f:
            packet, _, field = line.rstrip('\r\n').partition('|')
            if packet:
                stored.add((packet.strip(), field.strip()))
    return stored


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--log', required=True)
    parser.add_argument('--summary', required=True)
    parser.add_argument('--outputs', type=int, required=True)
    parser.add_argument('--stored')
    parser.add_argument('--polls')
    parser.add_argument('--slots', type=int, default=1000)
    parser.add_argument('--fill', action='store_true')
    parser.add_argument('--mail')
    parser.add_argument('--shell')
    parser.add_argument('--operator-steps', type=int, default=0)
    parser.add_argument('--max-shown', type=int, default=40)
    args = parser.parse_args()
    with open(args.summary, encoding='utf-8') as f:
        summary = json.load(f)
    stored = read_stored(args.stored) if args.stored else None
    findings = check(read_log(args.log), summary, args.outputs, stored, args.fill)
    last = {}
    if args.polls:
        poll_findings, last = check_polls(read_polls(args.polls), args.slots, args.fill)
        findings.extend(poll_findings)
    if args.mail:
        findings.extend(check_mail(read_mail(args.mail), metric_sum(last, 'zenthub_email_messages_sent_total')))
    if args.shell:
        findings.extend(check_shell(read_shell(args.shell), metric_sum(last, 'zenthub_shell_commands_started_total'),
                                    args.operator_steps))
    for line in findings[:args.max_shown]:
        print('  ' + line)
    if len(findings) > args.max_shown:
        print('  ... and %d more' % (len(findings) - args.max_shown))
    print('hub-side checks: %s' % ('PASSED' if not findings else 'FAILED (%d findings)' % len(findings)))
    return 1 if findings else 0


if __name__ == '__main__':
    sys.exit(main())
