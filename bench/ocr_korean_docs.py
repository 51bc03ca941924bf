"""zr-ocr on Korean documentation pages printed by headless Chromium, beside the
tesseract tool. Usage: python3 bench/ocr_korean_docs.py [work-folder]; ZR_OCR
names the zr-ocr binary (default: build/ocr/zr-ocr).

Per page and run: character error against the page's text layer (ocr_tools.cer:
white space ignored, percent; two-column pages in column order), the lines whose box runs across the
column gap, and CPU and wall seconds. Every run is one process for one page, one after
another, the tool with OMP_THREAD_LIMIT=1 (zr-ocr keeps Tesseract on one thread).
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocr_korean_docs_corpus as corpus  # noqa: E402
from ocr_tools import cer, loadavg, page_text, tesseract_lines, zr_ocr  # noqa: E402


def zr_lines(folder, page, langs):
    """(text, line boxes (x0, x1), Clock) of one zr-ocr run on one page."""
    pages, clock = zr_ocr(folder, [page.path], langs.split("+"))
    lines = pages[0]["lines"]
    return (page_text(pages[0]), [(line["bbox"]["x0"], line["bbox"]["x1"]) for line in lines],
            clock)


def across(page, boxes):
    if not page.gap:
        return "-"
    return str(sum(1 for x0, x1 in boxes if x0 < page.gap < x1))


def runs(page):
    """The runs measured on a page: (label, function)."""
    korean = [("zr-ocr kor+eng", lambda folder: zr_lines(folder, page, "kor+eng"))]
    tool = [("tesseract kor+eng --psm %d" % psm,
             lambda folder, psm=psm: tesseract_lines(page.path, "kor+eng", psm))
            for psm in (3, 4, 6)]
    if page.kind.startswith("ko") or page.name.startswith("ko"):
        return korean + tool
    english = [("zr-ocr eng", lambda folder: zr_lines(folder, page, "eng")),
               ("tesseract eng --psm 3", lambda folder: tesseract_lines(page.path, "eng", 3))]
    return korean + english + tool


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
