"""zr-ocr against Tesseract's command-line tool on the same pages: wall time,
pages per second, peak memory, and the agreement of the text.

Usage: python3 bench/ocr_bench.py [work-folder]. ZR_OCR names the zr-ocr binary
(default: build/ocr/zr-ocr, then build-ocr/ocr/zr-ocr)."""
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocr_pages  # noqa: E402
import ocr_tools  # noqa: E402
from ocr_texts import ENGLISH, KOREAN, MIXED  # noqa: E402

CUPS_PDFS = ["/usr/share/cups/data/default-testpage.pdf", "/usr/share/cups/data/form_english.pdf"]


def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def measured(commands, parallel, env=None):
    """Runs `commands` at most `parallel` at a time; returns (wall seconds, peak
    sum of resident memory in MiB, outputs) with memory sampled every 10 ms."""
    pending = list(enumerate(commands))
    running, outputs, peak = {}, [None] * len(commands), 0
    start = time.monotonic()
    while pending or running:
        while pending and len(running) < parallel:
            index, command = pending.pop(0)
            running[index] = subprocess.Popen(command, stdout=subprocess.PIPE,
                                              stderr=subprocess.DEVNULL, env=env)
            readers = threading.Thread(target=lambda i=index: outputs.__setitem__(
                i, running[i].stdout.read().decode()))
            readers.start()
            running[index].reader = readers
        peak = max(peak, sum(rss_kb(p.pid) for p in running.values()))
        for index, process in list(running.items()):
            if process.poll() is not None:
                process.reader.join()
                del running[index]
        time.sleep(0.01)
    return time.monotonic() - start, peak / 1024, outputs


def make_pages(folder):
    paths = []
    for pdf in CUPS_PDFS:
        stem = os.path.join(folder, os.path.basename(pdf)[:-4])
        if not os.path.exists(stem + "-1.png"):
            subprocess.run(["pdftoppm", "-r", "300", "-gray", "-png", pdf, stem], check=True)
        paths += sorted(os.path.join(folder, n) for n in os.listdir(folder)
                        if n.startswith(os.path.basename(stem) + "-") and n.endswith(".png"))
    own = [("own-en-sans-11", ENGLISH, "DejaVu-Sans", 11, 10),
           ("own-en-serif-12", ENGLISH, "DejaVu-Serif", 12, 40),
           ("own-en-sans-10", ENGLISH + ENGLISH, "DejaVu-Sans", 10, 20),
           ("own-en-sans-12", ENGLISH, "DejaVu-Sans", 12, 60)]
    for name, text, font, points, spacing in own:
        path = os.path.join(folder, name + ".png")
        if not os.path.exists(path):
            ocr_pages.render(path, text, font, points, spacing)
        paths.append(path)
    return paths


def make_korean_pages(folder):
    """(paths, reference texts)."""
    own = [("own-ko-gothic-12", KOREAN, "NanumGothic", 12, 20),
           ("own-ko-myeongjo-11", KOREAN, "NanumMyeongjo", 11, 40),
           ("own-ko-notosans-12", KOREAN, "Noto-Sans-CJK-KR", 12, 30),
           ("own-mixed-gothic-12", MIXED, "NanumGothic", 12, 30)]
    paths = []
    for name, text, font, points, spacing in own:
        path = os.path.join(folder, name + ".png")
        if not os.path.exists(path):
            ocr_pages.render(path, text, font, points, spacing)
        paths.append(path)
    return paths, [text for _, text, _, _, _ in own]


def pooled_cer(references, texts):
    pooled, worst = ocr_tools.pooled_cer(references, texts)
    return "%.2f%% (max %.2f%%)" % (pooled, worst)


def compare(folder, paths, langs, cli_langs, references=None):
    """With `references`, every run's text is scored against the true page text,
    and the tool also runs with one uniform block (--psm 6), the layout zr-ocr
    uses for Hangul pages; without, zr-ocr's text is scored against the tool's."""
    job, out = ocr_tools.write_job(folder, paths, langs, "job-%s" % "+".join(langs))
    cli = lambda p: ocr_tools.tesseract_command(p, cli_langs)  # noqa: E731
    env_default, env_one = ocr_tools.ENV_OMP_DEFAULT, ocr_tools.ENV
    rows = []
    # Others may share the machine: each run is repeated, interleaved, and the
    # median wall time (and the largest peak) is reported.
    rounds = int(os.environ.get("ZR_BENCH_ROUNDS", "3"))
    walls = {"zr": [], "one": [], "two": [], "block": []}
    zr_peak = one_peak = two_peak = block_peak = 0
    block_texts = []
    for _ in range(rounds):
        wall, peak, zr_out = measured([ocr_tools.zr_command(job)], 1, env_default)
        walls["zr"].append(wall)
        zr_peak = max(zr_peak, peak)
        zr_pages = ocr_tools.zr_result(zr_out[0], out)
        wall, peak, one_texts = measured([cli(p) for p in paths], 1, env_default)
        walls["one"].append(wall)
        one_peak = max(one_peak, peak)
        wall, peak, two_texts = measured([cli(p) for p in paths], 2, env_one)
        walls["two"].append(wall)
        two_peak = max(two_peak, peak)
        if references:
            wall, peak, block_texts = measured([cli(p) + ["--psm", "6"] for p in paths], 2,
                                               env_one)
            walls["block"].append(wall)
            block_peak = max(block_peak, peak)
    zr_wall, one_wall, two_wall, block_wall = (sorted(w)[len(w) // 2] if w else 0
                                               for w in walls.values())
    zr_texts = [ocr_tools.page_text(page) for page in zr_pages]
    n = len(paths)
    if references:
        scores = [pooled_cer(references, t) for t in (zr_texts, one_texts, two_texts)]
    else:
        scores = [pooled_cer(one_texts, zr_texts), "reference", "-"]
    rows.append(("zr-ocr (%s, all cores)" % "+".join(langs), zr_wall, n / zr_wall, zr_peak,
                 scores[0]))
    rows.append(("tesseract -l %s, defaults, 1 at a time" % cli_langs, one_wall, n / one_wall,
                 one_peak, scores[1]))
    rows.append(("tesseract -l %s, OMP_THREAD_LIMIT=1, 2 at a time" % cli_langs, two_wall,
                 n / two_wall, two_peak, scores[2]))
    if references:
        rows.append(("tesseract -l %s --psm 6, OMP_THREAD_LIMIT=1, 2 at a time" % cli_langs,
                     block_wall, n / block_wall, block_peak, pooled_cer(references, block_texts)))
    print("%d pages, %d cores, median of %d rounds, load average %s" %
          (n, os.cpu_count(), rounds, open("/proc/loadavg").read().split()[0]))
    print("| run | wall s | pages/s | peak MiB | CER vs %s |" %
          ("page text" if references else "tesseract"))
    print("|---|---|---|---|---|")
    for name, wall, rate, peak, agreement in rows:
        print("| %s | %.2f | %.2f | %.0f | %s |" % (name, wall, rate, peak, agreement))
    print("zr-ocr wall / two-at-a-time wall: %.2f" % (zr_wall / two_wall))
    if references:
        print("zr-ocr wall / two-at-a-time --psm 6 wall: %.2f" % (zr_wall / block_wall))
    print()


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="zr-ocr-bench-")
    os.makedirs(folder, exist_ok=True)
    compare(folder, make_pages(folder), ["eng"], "eng")
    if os.environ.get("ZR_BENCH_KOREAN", "1") != "0":
        print("Korean job, scored against the text rendered on the pages:")
        paths, references = make_korean_pages(folder)
        compare(folder, paths, ["kor", "eng"], "kor+eng", references)


if __name__ == "__main__":
    main()
