"""zr-ocr beside the tesseract tool on the Korean corpus (bench/ocr_korean_corpus.py),
one half at a time. Usage:

    python3 bench/ocr_korean_halves.py CORPUS [--half tune|judge|both] [--kind K,...]
        [--name REGEX] [-j 1|2] [--json OUT.json] [--texts FOLDER]

ZR_OCR names the zr-ocr binary (default: build/ocr/zr-ocr of this tree). Tune on
the tune half only; the judge half is for the closing figures (see bench/RESULTS.md).

For every image: the character error (ocr_tools.cer) of zr-ocr with
"langs":["kor","eng"] (one job per image) and of `tesseract -l kor+eng` with
--psm 3 and --psm 6 on the same image, and the CPU seconds of each, all in one run.
Then per kind: mean and worst, how many pages zr-ocr reads worse than --psm 6 plus
half a point, and zr-ocr's CPU over --psm 6's (mean of the pages' ratios, worst).
--json writes every page's figures for comparing runs; --texts keeps the readings.
Each image is one task: with -j 2 two run at once, each process on one thread.
"""
import argparse
import json
import multiprocessing
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocr_tools  # noqa: E402

HALVES = ["tune", "judge", "fresh", "tune2", "tune3", "tune4", "tune5", "tune6"]
KINDS = ["clean", "scanned", "photocopied", "photo", "fax"]
LANGS = ["kor", "eng"]
MARGIN = 0.5  # points of character error zr-ocr may lose to --psm 6 on a page


def images(corpus, halves, kinds, name_pattern):
    """(half, page entry, image entry, reference text) of every image chosen."""
    chosen = []
    for half in halves:
        folder = os.path.join(corpus, half)
        if not os.path.exists(os.path.join(folder, "READY")):
            sys.exit("%s is not complete (no READY): make it with bench/ocr_korean_corpus.sh"
                     % folder)
        with open(os.path.join(folder, "manifest.json")) as f:
            manifest = json.load(f)
        for page in manifest["pages"]:
            if name_pattern and not re.search(name_pattern, page["name"]):
                continue
            with open(os.path.join(folder, page["reference"])) as f:
                reference = f.read()
            for image in page["images"]:
                if image["kind"] in kinds:
                    chosen.append((half, page, image, reference))
    # Every source's first page in every kind, then every source's second, and so on:
    # a run cut short has still read every source and kind.
    order = {kind: i for i, kind in enumerate(KINDS)}
    chosen.sort(key=lambda c: (HALVES.index(c[0]), int(c[1]["name"].rsplit("-", 1)[1]),
                               c[1]["name"], order[c[2]["kind"]]))
    return chosen


def zr_reading(work, path, name):
    """(text, Clock, error or None) of one zr-ocr job over one image."""
    job, out = ocr_tools.write_job(work, [path], LANGS, name)
    with ocr_tools.Clock() as clock:
        run = subprocess.run(ocr_tools.zr_command(job), capture_output=True, text=True,
                             env=ocr_tools.ENV)
    try:
        envelope = json.loads(run.stdout)
    except ValueError:
        envelope = {"ok": False}
    if not envelope.get("ok"):
        return "", clock, "exit %d: %s %s" % (run.returncode, run.stdout.strip()[:200],
                                              run.stderr.strip()[:200])
    with open(out) as f:
        pages = json.load(f)["pages"]
    return ocr_tools.page_text(pages[0]), clock, None


def measure(task):
    """Every figure of one image; runs in a worker."""
    corpus, work, texts, (half, page, image, reference) = task
    path = os.path.join(corpus, half, image["file"])
    stem = "%s-%s" % (half, os.path.splitext(image["file"])[0])
    zr_text, zr_clock, error = zr_reading(work, path, stem)
    psm3_text, psm3_clock = ocr_tools.tesseract(path, "+".join(LANGS), 3)
    psm6_text, psm6_clock = ocr_tools.tesseract(path, "+".join(LANGS), 6)
    if texts:
        for label, text in (("zr-ocr", zr_text), ("psm3", psm3_text), ("psm6", psm6_text)):
            with open(os.path.join(texts, "%s.%s.txt" % (stem, label)), "w") as f:
                f.write(text)
    return {
        "half": half, "page": page["name"], "kind": image["kind"], "image": image["file"],
        "source": page["source"], "font": page["layout"]["font"],
        "size_pt": page["layout"]["size"], "columns": page["layout"]["columns"],
        "zr_ocr": round(ocr_tools.cer(reference, zr_text), 2),
        "psm3": round(ocr_tools.cer(reference, psm3_text), 2),
        "psm6": round(ocr_tools.cer(reference, psm6_text), 2),
        "zr_ocr_cpu": round(zr_clock.cpu, 2), "psm3_cpu": round(psm3_clock.cpu, 2),
        "psm6_cpu": round(psm6_clock.cpu, 2), "zr_ocr_wall": round(zr_clock.wall, 2),
        "error": error,
    }


def ratio(row):
    return row["zr_ocr_cpu"] / max(0.01, row["psm6_cpu"])


def summary(rows):
    """Per-kind figures of a half's rows, in KINDS order."""
    result = []
    for kind in KINDS:
        of_kind = [r for r in rows if r["kind"] == kind]
        if not of_kind:
            continue

        def mean(key):
            return sum(r[key] for r in of_kind) / len(of_kind)

        ratios = [ratio(r) for r in of_kind]
        result.append({
            "kind": kind, "pages": len(of_kind), "zr_ocr_mean": round(mean("zr_ocr"), 2),
            "zr_ocr_worst": max(r["zr_ocr"] for r in of_kind),
            "psm3_mean": round(mean("psm3"), 2), "psm6_mean": round(mean("psm6"), 2),
            "psm6_worst": max(r["psm6"] for r in of_kind),
            "worse_than_psm6": sum(1 for r in of_kind if r["zr_ocr"] > r["psm6"] + MARGIN),
            "cpu_ratio_mean": round(sum(ratios) / len(ratios), 2),
            "cpu_ratio_worst": round(max(ratios), 2),
            "errors": sum(1 for r in of_kind if r["error"]),
        })
    return result


def print_summary(half, kinds):
    print()
    print("%s half: character error in %% (white space removed), mean (worst page); "
          "CPU ratio is zr-ocr's CPU seconds over --psm 6's, per page" % half)
    print()
    print("| kind | pages | zr-ocr | --psm 3 | --psm 6 | zr-ocr > psm 6 + %.1f | "
          "CPU ratio mean (worst) |" % MARGIN)
    print("|---|---|---|---|---|---|---|")
    for k in kinds:
        print("| %s | %d | %.1f (%.1f) | %.1f | %.1f (%.1f) | %d of %d | %.2f (%.2f) |%s" % (
            k["kind"], k["pages"], k["zr_ocr_mean"], k["zr_ocr_worst"], k["psm3_mean"],
            k["psm6_mean"], k["psm6_worst"], k["worse_than_psm6"], k["pages"],
            k["cpu_ratio_mean"], k["cpu_ratio_worst"],
            " %d failed" % k["errors"] if k["errors"] else ""))


def commit():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    head = subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"],
                          capture_output=True, text=True, env=ocr_tools.ENV).stdout.strip()
    dirty = subprocess.run(["git", "-C", root, "status", "--porcelain", "--", "ocr", "common"],
                           capture_output=True, text=True, env=ocr_tools.ENV).stdout.strip()
    return head + ("+changes" if dirty else "")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("corpus")
    parser.add_argument("--half", choices=HALVES + ["both"], default="tune",
                        help="both: the tune and the judge half")
    parser.add_argument("--kind", default=",".join(KINDS),
                        help="kinds, comma-separated: " + ",".join(KINDS))
    parser.add_argument("--name", help="only pages whose name matches this regular expression")
    parser.add_argument("-j", type=int, default=1, choices=[1, 2])
    parser.add_argument("--json", help="where to write every page's figures")
    parser.add_argument("--texts", help="folder to keep the three readings of every image in")
    args = parser.parse_args()
    kinds = args.kind.split(",")
    unknown = [k for k in kinds if k not in KINDS]
    if unknown:
        parser.error("unknown kind %s" % ", ".join(unknown))
    halves = ["tune", "judge"] if args.half == "both" else [args.half]
    corpus = os.path.abspath(args.corpus)
    chosen = images(corpus, halves, kinds, args.name)
    if not chosen:
        sys.exit("no image matches")
    if args.texts:
        os.makedirs(args.texts, exist_ok=True)
    binary = ocr_tools.zr_binary()
    stamp = commit()
    print("zr-ocr %s (tree at %s); corpus %s; %d images, -j %d; load average before: %s" % (
        binary, stamp, corpus, len(chosen), args.j, ocr_tools.loadavg()))
    print()
    print("| half | page | kind | zr-ocr | --psm 3 | --psm 6 | zr-ocr CPU s | --psm 6 CPU s |")
    print("|---|---|---|---|---|---|---|---|")
    rows = []
    with tempfile.TemporaryDirectory(prefix="zr-ocr-halves-") as work, \
            multiprocessing.Pool(args.j) as pool:
        tasks = [(corpus, work, args.texts, c) for c in chosen]
        with ocr_tools.Clock() as clock:
            for row in pool.imap(measure, tasks):
                flag = " **worse**" if row["zr_ocr"] > row["psm6"] + MARGIN else ""
                flag += " zr-ocr failed: %s" % row["error"] if row["error"] else ""
                print("| %s | %s | %s | %.1f | %.1f | %.1f | %.2f | %.2f |%s" % (
                    row["half"], row["page"], row["kind"], row["zr_ocr"], row["psm3"],
                    row["psm6"], row["zr_ocr_cpu"], row["psm6_cpu"], flag), flush=True)
                rows.append(row)
    summaries = {}
    for half in halves:
        summaries[half] = summary([r for r in rows if r["half"] == half])
        print_summary(half, summaries[half])
    print()
    cpu = {key: sum(r[key] for r in rows) for key in ("zr_ocr_cpu", "psm3_cpu", "psm6_cpu")}
    print("wall %.0f s; CPU %.0f s (zr-ocr %.0f, --psm 3 %.0f, --psm 6 %.0f); load average "
          "after: %s" % (clock.wall, sum(cpu.values()), cpu["zr_ocr_cpu"], cpu["psm3_cpu"],
                         cpu["psm6_cpu"], ocr_tools.loadavg()))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"commit": stamp, "zr_ocr": binary, "corpus": corpus, "jobs": args.j,
                       "wall_s": round(clock.wall), "cpu_s": round(sum(cpu.values())), "pages": rows, "summary": summaries},
                      f, indent=1)
        print("per-page figures in %s" % args.json)
    if any(r["error"] for r in rows):
        sys.exit(1)


if __name__ == "__main__":
    main()
