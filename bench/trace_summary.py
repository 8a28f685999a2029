#!/usr/bin/env python3
"""Where a backup's time went, from a fake service's trace (fake_service --trace FILE, or
TRACE=folder bench/run.sh): the chain before the first article, when each connection sent its
first request (are they opened at once, or in steps?), the gaps between a reply and the next
request on its connection, the list pages, and how the connections' last replies spread.

    bench/trace_summary.py TRACE [L_ms]
"""
import collections
import sys


def main():
    path = sys.argv[1]
    delay = float(sys.argv[2]) if len(sys.argv) > 2 else 50.0
    rows = []
    with open(path) as f:
        for line in f:
            if line.startswith('#'):
                continue
            connection, arrived, sent, target = line.rstrip('\n').split('\t')
            rows.append((float(arrived), float(sent), int(connection), target))
    rows.sort()
    start = rows[0][0]
    print('times in ms from the first request, L = %g ms' % delay)
    for arrived, sent, connection, target in rows[:2]:
        print('  %8.2f .. %8.2f  %s on connection %d' % (arrived - start, sent - start, target, connection))
    by_connection = collections.defaultdict(list)
    for row in rows:
        by_connection[row[2]].append(row)
    firsts = sorted(v[0][0] - start for v in by_connection.values())
    steps = collections.Counter(int(t // 5) * 5 for t in firsts)
    print('%d connections; their first requests, per 5 ms: %s'
          % (len(firsts), ' '.join('%d:%d' % kv for kv in sorted(steps.items()))))
    gaps = sorted(b[0] - a[1] for v in by_connection.values() for a, b in zip(v, v[1:]))
    if gaps:
        at = lambda q: gaps[min(len(gaps) - 1, int(q * len(gaps)))]
        print('reply to next request on its connection: p50 %.2f p90 %.2f p99 %.2f max %.2f mean %.2f ms (%d)'
              % (at(0.5), at(0.9), at(0.99), gaps[-1], sum(gaps) / len(gaps), len(gaps)))
    lists = [r for r in rows if 'articlelist' in r[3]]
    print('list pages (arrival..reply, connection): ' + ' '.join(
        '%s:%.0f..%.0f(%d)' % (r[3].rsplit('_', 1)[-1].split('.')[0], r[0] - start, r[1] - start, r[2]) for r in lists))
    ends = sorted(v[-1][1] - start for v in by_connection.values())
    last = ends[-1]
    print('last reply at %.1f ms = %.2f L; connections\' last replies p10 %.1f p50 %.1f max %.1f'
          % (last, last / delay, ends[len(ends) // 10], ends[len(ends) // 2], last))
    print('requests per connection: ' + ' '.join(
        '%d:%d' % kv for kv in sorted(collections.Counter(len(v) for v in by_connection.values()).items())))


if __name__ == '__main__':
    main()
