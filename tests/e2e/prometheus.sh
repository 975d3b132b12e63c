#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Prometheus export read by the real collector: node_exporter runs on
# 127.0.0.1 at a free port with only its textfile collector, on a folder of
# its own; `bytetally --count --prometheus` writes into that folder, with no
# display; /metrics is fetched, and each watch must carry the figures GNU
# find and du give for its folder (the apparent size, and the space on disk
# in bytetally_folder_allocated_bytes and the compatible
# node_directory_size_bytes), with no textfile error.
#
#   tests/e2e/prometheus.sh PATH-TO-BYTETALLY
#
# The watches: a tree of nested folders, a sparse file, a hard link pair, a
# link and an empty folder; a folder whose name holds a double quote, a
# backslash and a byte that is not UTF-8; the first folder once more (one
# series only); and a missing folder (up 0, exit status 1). Last, a file
# that cannot be written. When the test runs as root, a small volume is mounted
# inside the first tree: neither figure may include it.
set -euo pipefail
program=$(realpath "$1")
exporter=/usr/bin/prometheus-node-exporter

work=$(mktemp -d)
exporter_pid=
mounted=
cleanup() {
    if [ -n "$exporter_pid" ]; then
        kill "$exporter_pid" 2>/dev/null || true
        wait "$exporter_pid" 2>/dev/null || true
    fi
    if [ -n "$mounted" ]; then
        umount "$mounted" || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ -x "$exporter" ] || fail "no $exporter (Debian package prometheus-node-exporter)"

# The fixture folders.
tree=$work/tree
odd=$work/$(printf 'odd "quoted" back\\slash caf\xe9')
mkdir -p "$tree/a/b/c" "$tree/empty" "$tree/mnt" "$odd/inner"
head -c 70000 /dev/urandom >"$tree/a/b/c/data"
head -c 1234 /dev/urandom >"$tree/a/small"
truncate -s 3G "$tree/sparse"
printf 'x' | dd of="$tree/sparse" bs=1 seek=$((3 * 1024 * 1024 * 1024 - 1)) conv=notrunc status=none
head -c 40000 /dev/urandom >"$tree/a/linked"
ln "$tree/a/linked" "$tree/a/b/linked-again"
ln -s "$tree/a/b/c/data" "$tree/link-to-data"
head -c 5000 /dev/urandom >"$odd/inner/file"
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=8m bytetally-e2e "$tree/mnt" 2>/dev/null; then
    mounted=$tree/mnt
    head -c 100000 /dev/urandom >"$tree/mnt/elsewhere"
fi

list=$work/list.ini
{
    printf '%s\r\n' 100 120 520 260 300 60 0 0 0 0
    printf '"%s","Tree",""\r\n' "$tree"
    printf '"%s","Odd ""one"" \\ \xff",""\r\n' "${odd//\"/\"\"}"
    printf '"%s","Tree again",""\r\n' "$tree"
    printf '"%s/missing","Gone",""\r\n' "$work"
} >"$list"

textdir=$work/textfile
mkdir "$textdir"

# node_exporter at a free port: a port the kernel hands out is taken from
# under us now and then, so a start that does not come up is tried again on
# another.
start_exporter() {
    local port
    for _ in 1 2 3 4 5; do
        port=$(python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
        "$exporter" --collector.disable-defaults --collector.textfile \
            --collector.textfile.directory="$textdir" \
            --web.listen-address="127.0.0.1:$port" >"$work/exporter.log" 2>&1 &
        exporter_pid=$!
        for _ in $(seq 100); do
            if ! kill -0 "$exporter_pid" 2>/dev/null; then
                break
            fi
            if curl -sf "http://127.0.0.1:$port/metrics" >/dev/null 2>&1; then
                exporter_url="http://127.0.0.1:$port/metrics"
                return 0
            fi
            sleep 0.1
        done
        kill "$exporter_pid" 2>/dev/null || true
        wait "$exporter_pid" 2>/dev/null || true
        exporter_pid=
    done
    cat "$work/exporter.log" >&2
    return 1
}
start_exporter || fail "node_exporter did not start"

# Runs the export with no display; its exit status must be 1 (one watch is
# missing).
export_metrics() {
    local status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        "$program" --count --settings "$list" --prometheus "$textdir/bytetally.prom" "$@" \
        >"$work/count.out" 2>"$work/count.err" || status=$?
    if [ "$status" -ne 1 ]; then
        cat "$work/count.out" "$work/count.err" >&2
        fail "bytetally exited with status $status, not 1"
    fi
    [ -s "$textdir/bytetally.prom" ] || fail "no file written"
    [ "$(stat -c %a "$textdir/bytetally.prom")" = 644 ] || fail "the file is not readable by all"
}

# The figures each watch must have: apparent size as GNU find gives it, and
# du's allocated size on one volume.
find_total() {
    find -P "$1" -xdev ! -type d -printf '%D %i %s\n' | sort -u | awk '{ s += $3 } END { printf "%.0f\n", s }'
}
du_total() {
    du -s -B1 -x "$1" | cut -f1
}

# Checks /metrics against the expected figures: one line per watch (path,
# size, bytetally's allocated size, the compatible allocated size or "-"
# when that metric must be absent, up).
check_scrape() {
    curl -sf "$exporter_url" >"$work/metrics" || fail "cannot fetch $exporter_url"
    python3 - "$work/metrics" "$work/expected" <<'EOF' || fail "the scrape does not match"
import codecs, re, sys

# The label a path is written with: valid UTF-8 as it is, any other byte as
# the text \xNN.
codecs.register_error("hexbyte", lambda e: ("".join("\\x%02X" % b for b in e.object[e.start:e.end]), e.end))

def unescape(value):
    return re.sub(r'\\(.)', lambda m: {"n": "\n"}.get(m.group(1), m.group(1)), value)

series = {}
pattern = re.compile(r'^([a-z_]+)(?:\{(.*)\})? (\S+)$')
label = re.compile(r'([a-z_]+)="((?:[^"\\]|\\.)*)"')
for line in open(sys.argv[1], encoding="utf-8"):
    match = pattern.match(line.rstrip("\n"))
    if not match:
        continue
    labels = tuple(sorted((k, unescape(v)) for k, v in label.findall(match.group(2) or "")))
    key = (match.group(1), labels)
    if key in series:
        sys.exit("duplicate series %r" % (key,))
    series[key] = float(match.group(3))

def value(name, **labels):
    return series.get((name, tuple(sorted(labels.items()))))

failures = []
def expect(what, got, wanted):
    if got != wanted:
        failures.append("%s: %r, expected %r" % (what, got, wanted))

expect("node_textfile_scrape_error", value("node_textfile_scrape_error"), 0.0)
with open(sys.argv[2], "rb") as expected:
    for line in expected.read().split(b"\0\n"):
        if not line:
            continue
        path, size, on_disk, allocated, up = line.split(b"\0")
        path = path.decode("utf-8", "hexbyte")
        paths = [labels for name, labels in series if name == "bytetally_folder_up" and dict(labels)["path"] == path]
        expect("series for %r" % path, len(paths), 1)
        labels = dict(paths[0]) if paths else {"path": path}
        expect("up of %r" % path, value("bytetally_folder_up", **labels), float(up))
        expect("size of %r" % path, value("bytetally_folder_size_bytes", **labels),
               float(size) if size != b"-" else None)
        expect("space on disk of %r" % path, value("bytetally_folder_allocated_bytes", **labels),
               float(on_disk) if on_disk != b"-" else None)
        expect("allocated size of %r" % path, value("node_directory_size_bytes", directory=path),
               float(allocated) if allocated != b"-" else None)
if value("bytetally_last_count_timestamp_seconds") is None:
    failures.append("no bytetally_last_count_timestamp_seconds")
for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
EOF
}

# expected_line PATH SIZE ON_DISK ALLOCATED UP, fields separated by NUL bytes
# since a path may hold any other byte.
expected_line() {
    printf '%s\0%s\0%s\0%s\0%s\0\n' "$1" "$2" "$3" "$4" "$5"
}

export_metrics
{
    expected_line "$tree" "$(find_total "$tree")" "$(du_total "$tree")" - 1
    expected_line "$odd" "$(find_total "$odd")" "$(du_total "$odd")" - 1
    expected_line "$work/missing" - - - 0
} >"$work/expected"
check_scrape

export_metrics --prometheus-compat
{
    expected_line "$tree" "$(find_total "$tree")" "$(du_total "$tree")" "$(du_total "$tree")" 1
    expected_line "$odd" "$(find_total "$odd")" "$(du_total "$odd")" "$(du_total "$odd")" 1
    expected_line "$work/missing" - - - 0
} >"$work/expected"
check_scrape

# The subfolders down to two levels, as the collector serves them: each
# watch's folders with the figures find gives, a file with two names counted
# where find (and so the walk) meets it first; the file passes promtool's
# lint.
export_metrics --prometheus-depth 2
promtool check metrics <"$textdir/bytetally.prom" || fail "promtool finds fault with the file"
curl -sf "$exporter_url" >"$work/metrics" || fail "cannot fetch $exporter_url"
for watch in "$tree" "$odd"; do
    find -P "$watch" -xdev -printf '%y %D:%i %s %b %P\0' >"$work/find.out"
    python3 - "$work/metrics" "$watch" 2 "$work/find.out" <<'EOF' || fail "the subfolders of $watch do not match"
import codecs, os, re, sys

codecs.register_error("hexbyte", lambda e: ("".join("\\x%02X" % b for b in e.object[e.start:e.end]), e.end))
metrics, watch, depth, found = sys.argv[1], os.fsencode(sys.argv[2]), int(sys.argv[3]), sys.argv[4]

def unescape(value):
    return re.sub(r'\\(.)', lambda m: {"n": "\n"}.get(m.group(1), m.group(1)), value)

# What find gives: every entry adds a name to the folders above it; a file
# its bytes and blocks the first time its inode is met; a folder its own
# blocks to itself and those above.
folders = {}
seen = set()
for record in open(found, "rb").read().split(b"\0"):
    if not record:
        continue
    kind, inode, size, blocks, path = record.split(b" ", 4)
    size, blocks = int(size), int(blocks) * 512
    if kind == b"d":
        folders[path] = [0, 0]
    first = kind == b"d" or inode not in seen
    seen.add(inode)
    holders = [path] if kind == b"d" else []
    up = path
    while up:
        up = up.rsplit(b"/", 1)[0] if b"/" in up else b""
        holders.append(up)
    for holder in holders:
        if first and kind != b"d":
            folders[holder][0] += size
        if first:
            folders[holder][1] += blocks
expected = {}
for path, (size, blocks) in folders.items():
    if path and path.count(b"/") < depth:
        expected[path.decode("utf-8", "hexbyte")] = (float(size), float(blocks))

label = re.compile(r'([a-z_]+)="((?:[^"\\]|\\.)*)"')
pattern = re.compile(r'^(bytetally_subfolder_(?:size|allocated)_bytes)\{(.*)\} (\S+)$')
got = {}
for line in open(metrics, encoding="utf-8"):
    match = pattern.match(line.rstrip("\n"))
    if not match:
        continue
    labels = {k: unescape(v) for k, v in label.findall(match.group(2))}
    if labels["path"] != watch.decode("utf-8", "hexbyte"):
        continue
    got.setdefault(labels["subfolder"], [None, None])[0 if "size" in match.group(1) else 1] = float(match.group(3))
got = {k: tuple(v) for k, v in got.items()}
if got != expected:
    sys.exit("got %r\nexpected %r" % (sorted(got.items()), sorted(expected.items())))
EOF
done

# More subfolders than the bound: the largest 1000 are served, and one
# comment line in the file says how many were left out.
many=$work/many
python3 - "$many" <<'EOF'
import os, sys
for i in range(1005):
    folder = os.path.join(sys.argv[1], "d%04d" % i)
    os.makedirs(folder)
    with open(os.path.join(folder, "f"), "wb") as f:
        f.write(b"x" * (i + 1))
EOF
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --count "$many" \
    --prometheus "$textdir/bytetally.prom" --prometheus-depth 1 >"$work/count.out" 2>"$work/count.err" ||
    fail "the count of $many failed: $(cat "$work/count.err")"
promtool check metrics <"$textdir/bytetally.prom" || fail "promtool finds fault with the bounded file"
comments=$(grep '^#' "$textdir/bytetally.prom" | grep -v -e '^# HELP ' -e '^# TYPE ' || true)
[ "$comments" = "# bytetally: 5 subfolders of $many left out, past the bound of 1000 a watch; the largest are kept" ] ||
    fail "the comment lines are: $comments"
curl -sf "$exporter_url" >"$work/metrics" || fail "cannot fetch $exporter_url"
for family in size allocated; do
    served=$(grep -c "^bytetally_subfolder_${family}_bytes{path=\"$many\"," "$work/metrics" || true)
    [ "$served" -eq 1000 ] || fail "$served bytetally_subfolder_${family}_bytes series, not 1000"
done
grep -q "subfolder=\"d0005\"} 6\$" "$work/metrics" || fail "the smallest kept is not d0005"
if grep -q 'subfolder="d000[0-4]"' "$work/metrics"; then
    fail "a subfolder past the bound is served"
fi
grep -q '^node_textfile_scrape_error 0$' "$work/metrics" || fail "the collector reports an error"

# The README's query for the subfolder that grew most in a day, evaluated
# by promtool on two days of hourly samples: at 48 h, ann has not changed
# for a day, bob grew 240 bytes, cat shrank; at 30 h ann grew most.
query=$(sed -n 's/^    \(topk(.*bytetally_subfolder_size_bytes.*\)$/\1/p' "$(dirname "$0")/../../README.md")
[ -n "$query" ] || fail "no subfolder query in the README"
: >"$work/rules.yml"
cat >"$work/query-test.yml" <<EOF
evaluation_interval: 1h
tests:
  - interval: 1h
    input_series:
      - series: 'bytetally_subfolder_size_bytes{path="/home",subfolder="ann"}'
        values: '1000+0x23 5000+0x25'
      - series: 'bytetally_subfolder_size_bytes{path="/home",subfolder="bob"}'
        values: '2000+10x48'
      - series: 'bytetally_subfolder_size_bytes{path="/home",subfolder="cat"}'
        values: '9000-100x48'
    promql_expr_test:
      - expr: '$query'
        eval_time: 48h
        exp_samples:
          - labels: '{path="/home",subfolder="ann"}'
            value: 0
          - labels: '{path="/home",subfolder="bob"}'
            value: 240
          - labels: '{path="/home",subfolder="cat"}'
            value: -2400
      - expr: 'topk(1, $query)'
        eval_time: 30h
        exp_samples:
          - labels: '{path="/home",subfolder="ann"}'
            value: 4000
EOF
(cd "$work" && promtool test rules query-test.yml) || fail "promtool: the README's query does not give the growth"

# A file that cannot be written: a complete count still prints its table,
# says why on standard error and exits with status 3, which fails the
# timer's unit where 1 does not.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --count "$odd" \
    --prometheus "$work/no-such-folder/bytetally.prom" >"$work/count.out" 2>"$work/count.err" ||
    status=$?
[ "$status" -eq 3 ] || fail "a failed write exited with status $status, not 3"
grep -q "no-such-folder/bytetally.prom" "$work/count.err" || fail "no word of the failed write"
grep -qw "$(find_total "$odd")" "$work/count.out" || fail "no table after the failed write"

echo "6 passed, 0 failed: prometheus"
