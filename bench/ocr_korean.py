"""Character error of Tesseract's command-line tool on rendered Korean, mixed and
English pages, per language set and page segmentation, beside zr-ocr's own
choice. Usage: python3 bench/ocr_korean.py [work-folder]; ZR_OCR names the
zr-ocr binary (default: build/ocr/zr-ocr, then build-ocr/ocr/zr-ocr)."""
import concurrent.futures
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocr_pages  # noqa: E402
import ocr_tools  # noqa: E402

CONFIGS = [("kor", 3), ("kor", 6), ("Hangul", 3), ("Hangul", 6), ("kor+eng", 3),
           ("kor+eng", 6), ("Hangul+eng", 3), ("Hangul+eng", 6), ("eng", 3), ("eng", 6)]

ZR_LANGS = ["kor", "kor+eng", "eng+kor", "Hangul", "eng"]


def zr_ocr(folder, paths, langs):
    """Page texts (lines joined by line feeds) of one zr-ocr run over `paths`."""
    pages, _ = ocr_tools.zr_ocr(folder, paths, langs.split("+"), "job-" + langs)
    return [ocr_tools.page_text(page) for page in pages]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix="zr-ocr-korean-")
    os.makedirs(folder, exist_ok=True)
    pages = ocr_pages.pages(folder)
    jobs = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for name, kind, path, _ in pages:
            for langs, psm in CONFIGS:
                if langs == "eng" and kind.startswith("ko"):
                    continue
                if langs != "eng" and kind.startswith("en") and "Hangul" in langs:
                    continue
                jobs[(name, langs, psm)] = pool.submit(ocr_tools.tesseract, path, langs, psm)
    texts = {key: job.result()[0] for key, job in jobs.items()}
    for langs in ZR_LANGS:
        chosen = [p for p in pages if not (langs == "eng" and p[1].startswith("ko")) and
                  not (langs == "Hangul" and p[1].startswith("en"))]
        for page, text in zip(chosen, zr_ocr(folder, [p[2] for p in chosen], langs)):
            texts[(page[0], "zr-ocr " + langs, 0)] = text

    configs = CONFIGS + [("zr-ocr " + langs, 0) for langs in ZR_LANGS]
    columns = ["%s/%d" % config if config[1] else config[0] for config in configs]
    print("| page | " + " | ".join(columns) + " |")
    print("|---" * (len(columns) + 1) + "|")
    sums = {}
    for name, kind, _, reference in pages:
        row = []
        for langs, psm in configs:
            text = texts.get((name, langs, psm))
            row.append("-" if text is None else "%.1f" % ocr_tools.cer(reference, text))
        for column, value in zip(columns, row):
            if value != "-":
                sums.setdefault((kind, column), []).append(float(value))
        print("| %s | %s |" % (name, " | ".join(row)))
    print()
    print("Mean character error (%) by page kind:")
    for (kind, column), values in sorted(sums.items()):
        print("  %-6s %-18s %5.1f  (max %.1f)" % (kind, column, sum(values) / len(values),
                                                  max(values)))


if __name__ == "__main__":
    main()
