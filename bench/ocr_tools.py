"""What every OCR benchmark shares: the one character error, a zr-ocr run over
page images (job file in, result file out) and a run of the tesseract tool.

Character error, the one definition every table uses: the Levenshtein distance
between the reference and the reading with all white space removed from both,
over the reference's length without white space, in percent. White space is
left out because readers differ in how they space Hangul words and break lines,
which a reader of the text does not see as an error.

Both tools run with LC_ALL=C (their output is parsed) and OMP_THREAD_LIMIT=1
(zr-ocr keeps Tesseract on one thread per page; the tool would otherwise start
a team of threads that fight over the cores).
"""
import json
import os
import resource
import subprocess
import sys
import time

ENV = dict(os.environ, LC_ALL="C", OMP_THREAD_LIMIT="1")
# The tool with libgomp's default team, for the benchmark that measures what that costs.
ENV_OMP_DEFAULT = {k: v for k, v in ENV.items() if not k.startswith("OMP_")}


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


def squeezed(text):
    return "".join(text.split())


def cer(truth, text):
    """Character error in percent, white space ignored (see the module's text)."""
    truth, text = squeezed(truth), squeezed(text)
    return 100.0 * distance(truth, text) / max(1, len(truth))


def pooled_cer(truths, texts):
    """Character error over several pages as one text: (pooled %, worst page %)."""
    errors = [cer(r, t) for r, t in zip(truths, texts)]
    sizes = [len(squeezed(r)) for r in truths]
    pooled = sum(e * n for e, n in zip(errors, sizes)) / max(1, sum(sizes))
    return pooled, max(errors, default=0.0)


def zr_binary():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for candidate in (os.environ.get("ZR_OCR"), os.path.join(root, "build/ocr/zr-ocr"),
                      os.path.join(root, "build-ocr/ocr/zr-ocr")):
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


def write_job(folder, paths, langs, name="job"):
    """(job path, result path) of a job over `paths` with `langs` (a list)."""
    job = os.path.join(folder, name + ".json")
    out = os.path.join(folder, name + "-result.json")
    with open(job, "w") as f:
        json.dump({"images": list(paths), "out": out, "langs": list(langs)}, f)
    return job, out


def zr_command(job):
    return [zr_binary(), "run", "--job=" + job]


def zr_result(envelope, out):
    """The result file's pages after a run that printed `envelope`; ends the
    benchmark when the run failed."""
    if not json.loads(envelope)["ok"]:
        sys.exit("zr-ocr failed: " + envelope)
    with open(out) as f:
        return json.load(f)["pages"]


def zr_ocr(folder, paths, langs, name="job"):
    """(result pages, Clock) of one zr-ocr run over `paths`."""
    job, out = write_job(folder, paths, langs, name)
    with Clock() as clock:
        envelope = subprocess.run(zr_command(job), capture_output=True, text=True,
                                  env=ENV).stdout
    return zr_result(envelope, out), clock


def page_text(page):
    """A result page's text: its lines joined by line feeds."""
    return "\n".join(line["text"] for line in page["lines"])


def tesseract_command(path, langs, psm=None, tsv=False):
    command = ["tesseract", path, "-", "-l", langs]
    if psm is not None:
        command += ["--psm", str(psm)]
    return command + (["tsv"] if tsv else [])


def tesseract(path, langs, psm=None):
    """(text, Clock) of the tool on one image."""
    with Clock() as clock:
        text = subprocess.run(tesseract_command(path, langs, psm), capture_output=True,
                              text=True, env=ENV).stdout
    return text, clock


def tesseract_lines(path, langs, psm):
    """(text, line boxes (x0, x1), Clock) of the tool, from its TSV output."""
    with Clock() as clock:
        tsv = subprocess.run(tesseract_command(path, langs, psm, tsv=True), capture_output=True,
                             text=True, env=ENV).stdout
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


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])
