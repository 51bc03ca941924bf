#!/usr/bin/env bash
# Peak memory of zr-ocr reading hostile job files of 16 MiB (the largest it
# reads), beside the file's size: reading a job must stay within a small
# multiple of it. Each job fails before any recognition, so the figure is the
# job reader's (plus the program's fixed cost, the first row). ZR_OCR names the
# binary (default: build/ocr/zr-ocr).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export ZR_OCR="${ZR_OCR:-$root/build/ocr/zr-ocr}"
exec python3 - "$@" <<'EOF'
import json, os, subprocess, tempfile, time

binary = os.environ["ZR_OCR"]
size = (16 << 20) - 64  # the reader refuses anything over 16 MiB unread


# Each case is (name, head, repeated item, tail): written in pieces, so this
# process stays small. A child's peak figure starts from its parent's size at
# the fork (Linux keeps the high-water mark across exec), which the first row shows.
def write(path, head, item, tail):
    with open(path, "wb") as f:
        f.write(head)
        n = (size - len(head) - len(tail)) // len(item) if item else 0
        chunk = item * max(1, min(n, 65536 // max(1, len(item))))
        per = len(chunk) // len(item) if item else 0
        left = n
        while left > 0:
            take = min(left, per)
            piece = chunk[: take * len(item)]
            if left == take and piece.endswith(b","):
                piece = piece[:-1]  # no comma before the closing bracket
            f.write(piece)
            left -= take
        f.write(tail)
    return os.path.getsize(path)


cases = [
    ("tiny job (fixed cost)", b'{"images":[],"out":""}', b"", b""),
    ("[ only", b"", b"[", b""),
    ("{\"a\": nested", b"", b'{"a":', b""),
    ("ignored key: [],[],...", b'{"x":[', b"[],", b"]}"),
    ("ignored key: 0,0,...", b'{"x":[', b"0,", b"]}"),
    ("images: one long path (no out)", b'{"images":["', b"a", b'"]}'),
    ("images: \"a/b\",... (no out)", b'{"images":[', b'"a/b",', b"]}"),
    ("images: \"\",\"\",... (no out)", b'{"images":[', b'"",', b"]}"),
    ("langs: \"\",\"\",... (no images)", b'{"langs":[', b'"",', b"]}"),
    ("NUL after the job, then junk", b'{"images":["a"],"out":"r"}\0', b"x", b""),
]

load = open("/proc/loadavg").read().split()[:3]
print("zr-ocr reading hostile job files; load average %s; %s" % (" ".join(load), binary))
print("%-34s %9s %10s %7s %8s  %s" % ("job file", "size MiB", "peak MiB", "x size", "seconds",
                                      "error"))
with tempfile.TemporaryDirectory(prefix="zr-ocr-jobmem-") as folder:
    for name, head, item, tail in cases:
        path = os.path.join(folder, "job.json")
        written = write(path, head, item, tail)
        start = time.monotonic()
        child = subprocess.Popen([binary, "run", "--job=" + path], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C"))
        out = child.stdout.read()
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        seconds = time.monotonic() - start
        peak = usage.ru_maxrss / 1024.0  # KiB on Linux
        error = json.loads(out).get("error", "")
        error = error.replace(path, "<job>")
        mib = written / 1048576.0
        ratio = "%7.1f" % (peak / mib) if mib >= 1 else "%7s" % "-"
        print("%-34s %9.2f %10.1f %s %8.2f  %s" % (name, mib, peak, ratio, seconds, error))
EOF
