"""zr-ocr on Korean documentation pages printed by headless Chromium, beside the
tesseract tool. Usage: python3 bench/ocr_korean_docs.py [work-folder]; ZR_OCR
names the zr-ocr binary (default: build/ocr/zr-ocr).

Per page and run: character error against the page's text layer (white space
ignored; two-column pages in column order), the lines whose box runs across the
column gap, and CPU and wall seconds. Every run is one process for one page, one after
another, the tool with OMP_THREAD_LIMIT=1 (zr-ocr keeps Tesseract on one thread).
"""
import json
import os
import subprocess
import sys
import tempfile
import resource
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocr_korean_docs_corpus as corpus  # noqa: E402

ENV = dict(os.environ, LC_ALL="C", OMP_THREAD_LIMIT="1")


def distance(a, b):
    """Levenshtein distance, bit-parallel (Myers/Hyyroe): pages are thousands of
    characters long and a plain table is too slow in Python."""
    if not a:
        return len(b)
    peq = {}
    for i, c in enumerate(a):
        peq[c] = peq.get(c, 0) | (1 << i)
    m = len(a)
    mask, last = (1 << m) - 1, 1 << (m - 1)
    pv, mv, score = mask, 0, m
    for c in b:
        eq = peq.get(c, 0)
        xv = eq | mv
        xh = (((eq & pv) + pv) ^ pv) | eq
        ph = mv | (~(xh | pv) & mask)
        mh = pv & xh
        if ph & last:
            score += 1
        elif mh & last:
            score -= 1
        ph = ((ph << 1) | 1) & mask
        mh = (mh << 1) & mask
        pv = mh | (~(xv | ph) & mask)
        mv = ph & xv
    return score


def cer(truth, text):
    truth, text = "".join(truth.split()), "".join(text.split())
    return 100.0 * distance(truth, text) / max(1, len(truth))


def zr_binary():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for candidate in (os.environ.get("ZR_OCR"), os.path.join(root, "build/ocr/zr-ocr")):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    sys.exit("zr-ocr not found: build it or set ZR_OCR")


class Clock:
    """Wall and CPU seconds (user + system) of the child processes run inside;
    on a shared machine the CPU seconds are the fairer measure."""

    def __enter__(self):
        self.start = time.monotonic()
        usage = resource.getrusage(resource.RUSAGE_CHILDREN)
        self.cpu = usage.ru_utime + usage.ru_stime
        return self

    def __exit__(self, *unused):
        usage = resource.getrusage(resource.RUSAGE_CHILDREN)
        self.cpu = usage.ru_utime + usage.ru_stime - self.cpu
        self.wall = time.monotonic() - self.start


def zr_ocr(folder, page, langs):
    """(text, line boxes (x0, x1), Clock) of one zr-ocr run on one page."""
    job = os.path.join(folder, "job.json")
    out = os.path.join(folder, "result.json")
    with open(job, "w") as f:
        json.dump({"images": [page.path], "out": out, "langs": langs.split("+")}, f)
    with Clock() as clock:
        envelope = subprocess.run([zr_binary(), "run", "--job=" + job], capture_output=True,
                                  text=True, env=ENV).stdout
    if not json.loads(envelope)["ok"]:
        sys.exit("zr-ocr failed: " + envelope)
    with open(out) as f:
        lines = json.load(f)["pages"][0]["lines"]
    return ("\n".join(line["text"] for line in lines),
            [(line["bbox"]["x0"], line["bbox"]["x1"]) for line in lines], clock)


def tesseract(page, langs, psm):
    """(text, line boxes, Clock) of the tool, from its TSV output."""
    with Clock() as clock:
        tsv = subprocess.run(["tesseract", page.path, "-", "-l", langs, "--psm", str(psm),
                              "tsv"], capture_output=True, text=True, env=ENV).stdout
    words, boxes = {}, []
    for row in tsv.split("\n")[1:]:
        cells = row.split("\t")
        if len(cells) < 12:
            continue
        key = tuple(cells[1:5])
        if cells[0] == "4":
            boxes.append((int(cells[6]), int(cells[6]) + int(cells[8])))
        elif cells[0] == "5" and cells[11].strip():
            words.setdefault(key, []).append(cells[11])
    return "\n".join(" ".join(w) for w in words.values()), boxes, clock


def across(page, boxes):
    if not page.gap:
        return "-"
    return str(sum(1 for x0, x1 in boxes if x0 < page.gap < x1))


def runs(page):
    """The runs measured on a page: (label, function)."""
    korean = [("zr-ocr kor+eng", lambda folder: zr_ocr(folder, page, "kor+eng"))]
    tool = [("tesseract kor+eng --psm %d" % psm,
             lambda folder, psm=psm: tesseract(page, "kor+eng", psm)) for psm in (3, 4, 6)]
    if page.kind.startswith("ko") or page.name.startswith("ko"):
        return korean + tool
    english = [("zr-ocr eng", lambda folder: zr_ocr(folder, page, "eng")),
               ("tesseract eng --psm 3", lambda folder: tesseract(page, "eng", 3))]
    return korean + english + tool


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="zr-ocr-docs-")
    os.makedirs(folder, exist_ok=True)
    pages = corpus.pages(folder)
    print("Pages in %s; load average before: %s" % (folder, loadavg()))
    print()
    print("| page | run | CER % | lines across gap | CPU s | wall s |")
    print("|---|---|---|---|---|---|")
    for page in pages:
        for label, run in runs(page):
            text, boxes, clock = run(folder)
            print("| %s | %s | %.1f | %s | %.2f | %.2f |" % (
                page.name, label, cer(page.truth, text), across(page, boxes), clock.cpu,
                clock.wall), flush=True)
    print()
    print("load average after: %s" % loadavg())


if __name__ == "__main__":
    main()
