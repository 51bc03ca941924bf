"""zr-ocr on Korean documentation pages as scanners and copiers make them, beside
the tesseract tool. Usage: python3 bench/ocr_korean_scans.py [work-folder];
ZR_OCR names the zr-ocr binary (default: build/ocr/zr-ocr), ZR_OCR_BEFORE an
older one to read the same pages in the same run.

The pages (ocr_korean_docs_corpus.scan_sources): two one-column Korean pages,
one with large headings, one with whole English paragraphs between its Korean
ones, and an English page; each clean (300 dpi grey PNG), scanned (turned up to
2 degrees either way, blurred, Gaussian noise, 150-200 dpi JPEG at quality 40-60)
and photocopied (turned, one bit at 300 dpi, impulse speckles). Per page: the
character error (ocr_tools.cer: white space ignored, percent) of zr-ocr with
"kor","eng" and of `tesseract -l kor+eng` with --psm 3 and --psm 6, and the CPU
seconds of each; every run is one process on one page, one after another.
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocr_korean_docs_corpus as corpus  # noqa: E402
import ocr_tools  # noqa: E402

# Per source page, in scan_sources order: (degrees, blur sigma at 300 dpi,
# noise, dpi, JPEG quality, seed) and (degrees, threshold %, speckles, seed).
SCANS = [(1.3, 0.8, 0.5, 200, 45, 1), (-1.8, 0.7, 0.6, 150, 40, 2), (2.0, 0.9, 0.5, 175, 60, 3),
         (-0.9, 0.8, 0.6, 200, 50, 4), (-1.5, 0.8, 0.5, 150, 55, 5)]
COPIES = [(-0.6, 55, 0.15, 6), (1.2, 60, 0.12, 7), (-1.7, 50, 0.15, 8), (0.8, 55, 0.15, 9),
          (1.5, 55, 0.15, 10)]
TARGETS = {"": 3.0, "-scan": 5.0, "-copy": 10.0}  # worst Korean page, %


def pages(folder):
    sources = corpus.scan_sources(folder)
    built = list(sources)
    built += [corpus.scanned(folder, page, *scan) for page, scan in zip(sources, SCANS)]
    built += [corpus.copied(folder, page, *copy) for page, copy in zip(sources, COPIES)]
    return built


def zr_reading(folder, binary, page):
    os.environ["ZR_OCR"] = binary
    result, clock = ocr_tools.zr_ocr(folder, [page.path], ["kor", "eng"])
    return ocr_tools.page_text(result[0]), clock


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="zr-ocr-scans-")
    os.makedirs(folder, exist_ok=True)
    built = pages(folder)
    binary, before = ocr_tools.zr_binary(), os.environ.get("ZR_OCR_BEFORE")
    print("Pages in %s; zr-ocr %s; load average before: %s" % (folder, binary,
                                                               ocr_tools.loadavg()))
    print()
    head = ["page", "zr-ocr"] + (["before"] if before else []) + ["psm 3", "psm 6", "zr-ocr s"]
    head += (["before s"] if before else []) + ["psm 3 s", "psm 6 s"]
    print("| " + " | ".join(head) + " |")
    print("|---" * len(head) + "|")
    summary = {}
    for page in built:
        readings = [zr_reading(folder, binary, page)]
        if before:
            readings.append(zr_reading(folder, before, page))
        readings += [ocr_tools.tesseract(page.path, "kor+eng", psm) for psm in (3, 6)]
        errors = [ocr_tools.cer(page.truth, text) for text, _ in readings]
        seconds = [clock.cpu for _, clock in readings]
        print("| %s | %s | %s |" % (page.name, " | ".join("%.1f" % e for e in errors),
                                    " | ".join("%.2f" % s for s in seconds)), flush=True)
        summary.setdefault(page.kind, []).append((errors, seconds))
    os.environ["ZR_OCR"] = binary
    print()
    print("| kind | pages | zr-ocr worst | zr-ocr mean | tool's best, mean | zr-ocr <= tool's "
          "best | zr-ocr s / psm 6 s |")
    print("|---|---|---|---|---|---|---|")
    for kind, rows in summary.items():
        zr = [errors[0] for errors, _ in rows]
        best = [min(errors[-2:]) for errors, _ in rows]
        ratio = sum(seconds[0] for _, seconds in rows) / max(1e-9, sum(s[-1] for _, s in rows))
        print("| %s | %d | %.1f | %.1f | %.1f | %d of %d | %.2f |" % (
            kind, len(rows), max(zr), sum(zr) / len(zr), sum(best) / len(best),
            sum(1 for z, b in zip(zr, best) if z <= b), len(rows), ratio))
    print()
    print("Targets, worst Korean page: clean < %.0f %%, scanned < %.0f %%, copied < %.0f %%" %
          (TARGETS[""], TARGETS["-scan"], TARGETS["-copy"]))
    print("load average after: %s" % ocr_tools.loadavg())


if __name__ == "__main__":
    main()
