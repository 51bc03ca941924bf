"""Tunes zr-ocr's safety net offline: every page of a corpus half read once by
build/ocr/reading_features (the page's own reading, the plain reading of the
stored image and of the cleaned page, each with its score and CPU seconds), then
the doubt signal and the choice between the readings replayed over those
figures with any thresholds, without reading a page again. Usage:

    python3 bench/ocr_reading_features.py collect CORPUS/tune OUT.jsonl [-j 2]
    python3 bench/ocr_reading_features.py fit OUT.jsonl [--baseline BASELINE.json]
    python3 bench/ocr_reading_features.py run CORPUS/tune OUT.jsonl [-j 2] [--baseline B]

`collect` needs READING_FEATURES (default: build/ocr/reading_features of this
tree). `fit` prints every page's character error (ocr_tools.cer) for each
reading and the replayed rule's, the signal's false alarms (a good reading
called doubtful: CPU spent for nothing) and misses (a reading left worse than
--psm 6 + 0.5 without a second look), and how often the choice kept the worse
reading. `run` reads every page with zr-ocr itself (ZR_OCR, default build/ocr/zr-ocr)
and prints the per-kind table beside the tool's figures of BASELINE, without
running the tool again. --psm 6 figures come from the plain reading itself, or from a halves
benchmark's --json (BASELINE) when given, so the tool need not run again.
"""
import argparse
import json
import multiprocessing
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import ocr_tools  # noqa: E402

MARGIN = 0.5


def binary():
    path = os.environ.get("READING_FEATURES") or os.path.join(
        os.path.dirname(HERE), "build/ocr/reading_features")
    if not os.access(path, os.X_OK):
        sys.exit("reading_features not found: build it or set READING_FEATURES")
    return path


def read_one(task):
    path, kind, name, reference = task
    run = subprocess.run([binary(), path, "kor", "eng"], capture_output=True, text=True,
                         env=ocr_tools.ENV)
    if run.returncode != 0:
        return {"page": name, "kind": kind, "error": run.stderr.strip()[:300]}
    row = json.loads(run.stdout)
    row.update({"page": name, "kind": kind, "reference": reference})
    return row


def zr_one(task):
    path, kind, name, reference = task
    import tempfile
    with tempfile.TemporaryDirectory(prefix="zr-ocr-features-") as work:
        binary = os.environ.get("ZR_OCR") or os.path.join(os.path.dirname(HERE),
                                                           "build/ocr/zr-ocr")
        job, out = ocr_tools.write_job(work, [path], ["kor", "eng"])
        with ocr_tools.Clock() as clock:
            run = subprocess.run([binary, "run", "--job=" + job], capture_output=True,
                                 text=True, env=ocr_tools.ENV)
        if '"ok":true' not in run.stdout.replace(" ", ""):
            return {"page": name, "kind": kind, "error": run.stdout[:300]}
        with open(out) as f:
            text = ocr_tools.page_text(json.load(f)["pages"][0])
    return {"page": name, "kind": kind, "image": os.path.basename(path),
            "zr_ocr": round(ocr_tools.cer(reference, text), 2), "zr_ocr_cpu": round(clock.cpu, 2)}


def tasks_of(corpus):
    with open(os.path.join(corpus, "manifest.json")) as f:
        manifest = json.load(f)
    tasks = []
    for page in manifest["pages"]:
        with open(os.path.join(corpus, page["reference"])) as f:
            reference = f.read()
        for image in page["images"]:
            tasks.append((os.path.join(corpus, image["file"]), image["kind"], page["name"],
                          reference))
    return tasks


def run_zr(corpus, out, jobs, baseline):
    figures = tool_figures(baseline)
    rows = []
    with open(out, "w") as f, multiprocessing.Pool(jobs) as pool:
        for row in pool.imap_unordered(zr_one, tasks_of(corpus)):
            f.write(json.dumps(row) + "\n")
            f.flush()
            rows.append(row)
            tool = figures.get(row.get("image")) or figures.get((row["page"], row["kind"]), {})
            print(row["page"], row["kind"], row.get("zr_ocr"), tool.get("psm6"),
                  row.get("error", ""), flush=True)
    stats = {"by_kind": {}}
    for row in rows:
        tool = figures.get(row.get("image")) or figures.get((row["page"], row["kind"]))
        if "error" in row or not tool:
            continue
        stats["by_kind"].setdefault(row["kind"], []).append(
            (row["zr_ocr"], tool["psm6"], tool.get("psm3"),
             row["zr_ocr_cpu"] / max(0.01, tool["psm6_cpu"])))
    print_kinds(stats)


def collect(corpus, out, jobs):
    with open(out, "w") as f, multiprocessing.Pool(jobs) as pool:
        for row in pool.imap_unordered(read_one, tasks_of(corpus)):
            f.write(json.dumps(row, ensure_ascii=False) + "\n")
            f.flush()
            print(row["page"], row["kind"], row.get("error", "ok"), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    c = sub.add_parser("collect")
    c.add_argument("corpus")
    c.add_argument("out")
    c.add_argument("-j", type=int, default=1, choices=[1, 2])
    r = sub.add_parser("run")
    r.add_argument("corpus")
    r.add_argument("out")
    r.add_argument("-j", type=int, default=1, choices=[1, 2])
    r.add_argument("--baseline")
    f = sub.add_parser("fit")
    f.add_argument("rows")
    f.add_argument("--baseline")
    args = parser.parse_args()
    if args.command == "collect":
        collect(os.path.abspath(args.corpus), args.out, args.j)
    elif args.command == "run":
        run_zr(os.path.abspath(args.corpus), args.out, args.j, args.baseline)
    else:
        fit(args.rows, args.baseline)


def text_of(reading):
    return "\n".join(line["text"] for line in reading["lines"])


def tool_figures(baseline):
    """{(page, kind): row} with the tool's psm3/psm6 figures of a halves run: its
    --json (there also {image file: row}, for a corpus with several images of a
    kind per page), or the table its log printed while it ran."""
    figures = {}
    if not baseline or not os.path.exists(baseline):
        return figures
    if baseline.endswith(".json"):
        with open(baseline) as f:
            for row in json.load(f)["pages"]:
                figures[(row["page"], row["kind"])] = row
                if row.get("image"):
                    figures[row["image"]] = row
        return figures
    import re
    for line in open(baseline):
        m = re.match(r"\| (tune|judge) \| (\S+) \| (\w+) \| ([\d.]+) \| ([\d.]+) \| ([\d.]+)"
                     r" \| ([\d.]+) \| ([\d.]+) \|", line)
        if m:
            figures[(m[2], m[3])] = {"psm3": float(m[5]), "psm6": float(m[6]),
                                     "psm6_cpu": float(m[8])}
    return figures


# The rule replayed: the same figures and thresholds as ocr/reading_check.cpp.
RULE = {
    "confidence": 82,    # doubtful under this mean confidence (first reading, as read)
    "hangul": 0.3,       # doubtful (Korean reading) under this share of Hangul
    "sparse": 0.1,       # doubtful over this share of sparse lines
    "overlap": 0.2,      # doubtful over this share of overlapping lines
    # the second reading: "plain" (stored image), "plainCurrent" (the page as the
    # first reading left it) or "oneBit" (plainCurrent for copies and faxes)
    "second": "oneBit",
    # The choice: the second reading is kept when its Hangul share is at least
    # hangul_gain higher, or its mean confidence confidence_gain points higher,
    # than the first one's (None: by confident characters, over `margin` times).
    "hangul_gain": 0.15, "confidence_gain": 8,
    # (the confidence gain counts only for a second reading with at least as large
    # a share of Hangul, unless the first one's mean confidence is under failed
    # and its share of Hangul under the second one's plus hangul_gain; and only
    # for one with at least confident_share as many characters, and no more than
    # overlap_growth more of its length in overlapping lines)
    "failed": 50, "confident_share": 0.95, "overlap_growth": 0.2,
    # (the confidence gain and the sparse drop count only for a second reading
    # with at least text_share as many characters, and so does the Hangul gain
    # against a first reading not doubtful for its confidence)
    "text_share": 0.65,
    # ... or the first one's lines lie over each other (at least overlap_kept of
    # its length, as read) and the second one's by overlap_drop less, or the
    # second one (with as much text) is overlap_confidence points surer.
    "overlap_kept": 0.3, "overlap_drop": 0.1, "overlap_confidence": 3,
    # ... or at least sparse_kept of its length lies in sparse lines and the
    # second one's by sparse_drop less.
    "sparse_kept": 0.2, "sparse_drop": 0.1,
    "other_weight": 0.6, "margin": 1.1,
}


def doubtful(first, rule):
    s = first["scoredAsRead"]
    if first["characters"] == 0:
        return True
    return (s["meanConfidence"] < rule["confidence"] or s["sparseShare"] > rule["sparse"]
            or s["overlapShare"] > rule["overlap"]
            or (first["korean"] and first["hangulShare"] < rule["hangul"]))


def worth(reading, rule, as_read=False):
    s = reading["scoredAsRead"] if as_read else reading
    confident = 0.0
    for line in reading["lines"]:
        text = "".join(line["text"].split())
        syllables = sum(1 for c in text if "\uac00" <= c <= "\ud7a3")
        c = line["conf"] / 100
        confident += (syllables + rule["other_weight"] * (len(text) - syllables)) * c * c
    return confident * max(0.0, 1 - s["overlapShare"] - s["sparseShare"])


def second_of(row, rule):
    """The reading set against the first: "oneBit" is the cleaned page's for a
    copy or a fax (the corpus's 1-bit images), the stored image's otherwise."""
    if rule["second"] == "oneBit":
        return "plainCurrent" if row["kind"] in ("photocopied", "fax") else "plain"
    return rule["second"]


def replay(row, rule):
    """(kept reading, doubtful, second kept, CPU seconds) of the rule on one page."""
    first = row["first"]
    cpu = row["loadCpu"] + first["cpu"]
    if not doubtful(first, rule):
        return "first", False, False, cpu
    name = second_of(row, rule)
    second = row[name]
    cpu += second["cpu"]
    if rule["hangul_gain"] is not None:
        as_much_text = second["characters"] >= rule["text_share"] * first["characters"]
        confidence = first["scoredAsRead"]["meanConfidence"]
        as_much_hangul = (second["hangulShare"] >= first["hangulShare"]
                          or (confidence < rule["failed"] and first["hangulShare"]
                              < second["hangulShare"] + rule["hangul_gain"]))
        overlap = first["scoredAsRead"]["overlapShare"]
        nearly_as_much_text = (second["characters"]
                               >= rule["confident_share"] * first["characters"]
                               and second["overlapShare"] <= overlap + rule["overlap_growth"])
        keep = (first["korean"] or second["hangulShare"] > 0) and (
            (second["hangulShare"] >= first["hangulShare"] + rule["hangul_gain"]
             and (as_much_text or confidence < rule["confidence"]))
            or (second["meanConfidence"] >= confidence + rule["confidence_gain"]
                and nearly_as_much_text and as_much_hangul)
            or (overlap >= rule["overlap_kept"]
                and (second["overlapShare"] <= overlap - rule["overlap_drop"]
                     or (as_much_text and second["meanConfidence"]
                         >= confidence + rule["overlap_confidence"])))
            or (first["scoredAsRead"]["sparseShare"] >= rule["sparse_kept"]
                and as_much_text and second["sparseShare"]
                <= first["scoredAsRead"]["sparseShare"] - rule["sparse_drop"]))
        return name if keep else "first", True, keep, cpu
    w = row.setdefault("_worth", {})
    key = (rule["second"], rule["other_weight"])
    if key not in w:
        w[key] = (worth(second, rule), worth(first, rule, as_read=True))
    keep = w[key][0] > w[key][1] * rule["margin"]
    return name if keep else "first", True, keep, cpu


def evaluate(rows, figures, rule, verbose=False):
    stats = {"pages": 0, "over": 0, "false_alarm": 0, "miss": 0, "wrong_choice": 0,
             "doubtful": 0, "ratios": [], "by_kind": {}}
    for row in rows:
        ref = row["reference"]
        if "_cer" not in row:
            row["_cer"] = {k: ocr_tools.cer(ref, text_of(row[k]))
                           for k in ("first", "plain", "plainCurrent")}
        cer = row["_cer"]
        tool = figures.get((row["page"], row["kind"]), {})
        psm6 = tool.get("psm6", cer["plain"])
        psm6_cpu = tool.get("psm6_cpu", row["loadCpu"] + row["plain"]["cpu"])
        kept_reading, doubt, kept, cpu = replay(row, rule)
        final = cer[kept_reading]
        bad = cer["first"] > psm6 + MARGIN
        second = cer[second_of(row, rule)]
        stats["pages"] += 1
        stats["doubtful"] += doubt
        stats["over"] += final > psm6 + MARGIN
        stats["false_alarm"] += doubt and not bad
        stats["miss"] += (not doubt) and bad
        if doubt and abs(second - cer["first"]) > MARGIN:
            stats["wrong_choice"] += (second < cer["first"]) != kept
        ratio = cpu / max(0.01, psm6_cpu)
        stats["ratios"].append(ratio)
        k = stats["by_kind"].setdefault(row["kind"], [])
        k.append((final, psm6, tool.get("psm3"), ratio))
        if verbose:
            print("| %s | %s | %.1f | %.1f | %.1f | %.1f | %.1f | %s | %.2f |%s" % (
                row["page"], row["kind"], cer["first"], cer["plain"], cer["plainCurrent"],
                psm6, final, ("doubtful, " + ("second kept" if kept else "first kept"))
                if doubt else "-", ratio, " **over**" if final > psm6 + MARGIN else ""))
    return stats


def print_kinds(stats):
    print("| kind | pages | zr-ocr mean (worst) | --psm 3 | --psm 6 mean (worst) | over psm6+0.5 "
          "| CPU ratio mean (worst) |")
    print("|---|---|---|---|---|---|---|")
    for kind in ("clean", "scanned", "photocopied", "photo", "fax"):
        rows = stats["by_kind"].get(kind)
        if not rows:
            continue
        n = len(rows)
        psm3 = [r[2] for r in rows if r[2] is not None]
        print("| %s | %d | %.1f (%.1f) | %s | %.1f (%.1f) | %d | %.2f (%.2f) |" % (
            kind, n, sum(r[0] for r in rows) / n, max(r[0] for r in rows),
            "%.1f" % (sum(psm3) / len(psm3)) if psm3 else "-", sum(r[1] for r in rows) / n,
            max(r[1] for r in rows), sum(1 for r in rows if r[0] > r[1] + MARGIN),
            sum(r[3] for r in rows) / n, max(r[3] for r in rows)))


def fit(rows_path, baseline):
    rows = []
    with open(rows_path) as f:
        for line in f:
            row = json.loads(line)
            if "first" in row:
                rows.append(row)
    figures = tool_figures(baseline)
    print("%d pages; tool figures for %d" % (len(rows), sum(
        1 for r in rows if (r["page"], r["kind"]) in figures)))
    print()
    print("| page | kind | first | plain | plain, cleaned | --psm 6 | kept | signal | CPU ratio |")
    print("|---|---|---|---|---|---|---|---|---|")
    stats = evaluate(rows, figures, RULE, verbose=True)
    print()
    print_kinds(stats)
    print()
    ratios = stats["ratios"]
    print("doubtful %d of %d; false alarms %d, misses %d, worse one kept %d; over psm6+0.5: %d; "
          "CPU ratio mean %.2f worst %.2f" % (
              stats["doubtful"], stats["pages"], stats["false_alarm"], stats["miss"],
              stats["wrong_choice"], stats["over"], sum(ratios) / len(ratios), max(ratios)))
    print()
    print("grid (confidence, hangul, sparse, overlap, second, margin): over, misses, false "
          "alarms, wrong choices, CPU mean/worst")
    results = []
    for conf in (70, 75, 78, 80, 82, 84):
        for hangul in (0.3, 0.45, 0.5):
            for sparse in (0.1, 0.2, 1.0):
                for overlap in (0.1, 0.2, 1.0):
                    for second in ("plain", "plainCurrent", "oneBit"):
                        for gains in ((0.1, 8), (0.15, 8), (0.15, 10), (0.2, 10), (0.15, 12)):
                            rule = dict(RULE, confidence=conf, hangul=hangul, sparse=sparse,
                                        overlap=overlap, second=second, hangul_gain=gains[0],
                                        confidence_gain=gains[1], margin=gains)
                            st = evaluate(rows, figures, rule)
                            r = st["ratios"]
                            results.append((st["over"], max(r), sum(r) / len(r), st["miss"],
                                            st["false_alarm"], st["wrong_choice"], conf, hangul,
                                            sparse, overlap, second, gains))
    results.sort(key=lambda r: (r[0], r[1] > 3, r[2] > 1.5, r[2]))
    for r in results[:25]:
        print("  %s %s %s %s %s %s: over %d, misses %d, false alarms %d, wrong %d, CPU %.2f/%.2f"
              % (r[6], r[7], r[8], r[9], r[10], r[11], r[0], r[3], r[4], r[5], r[2], r[1]))


if __name__ == "__main__":
    main()
