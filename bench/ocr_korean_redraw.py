"""More damage for the pages of one half of the Korean corpus: each page's clean image
drawn again in the kinds asked for, with new seeds, as a folder the halves and
readings benchmarks read like a half. Usage:

    python3 bench/ocr_korean_redraw.py CORPUS/tune EXTRA/tune [--kinds photo:2,photocopied:1] [-j N]
    python3 bench/ocr_korean_halves.py EXTRA --half tune --json EXTRA/base.json

For tuning without new documents: the same pages in damage drawn from the same ranges
(bench/ocr_korean_corpus.py) but with seeds of their own, so that a change tuned on
the half's images can be tried on images it has not seen. Image n (from 2) of a kind
is <page>-<kind><n>.png, seeded by seed_of(page, kind, n) and recorded in
its manifest.json with its parameters; READY is written last. Only the tune half
is meant to be redrawn: the judge half stays unseen.
"""
import argparse
import json
import multiprocessing
import os
import random
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocr_korean_corpus as corpus  # noqa: E402

DAMAGE = {"scanned": corpus.scanned, "photocopied": corpus.photocopied,
          "photo": corpus.photo, "fax": corpus.fax}


def redraw(job):
    source, out, page, counts = job
    name = page["name"]
    clean = os.path.join(source, name + "-clean.png")
    size = [int(v) for v in corpus.run(["identify", "-format", "%w %h", clean],
                                       text=True).stdout.split()]
    images = []
    for kind, count in counts:
        for n in range(2, count + 2):
            seed = corpus.seed_of(name, kind, n)
            path = os.path.join(out, "%s-%s%d.png" % (name, kind, n))
            params, dpi = DAMAGE[kind](clean, path, random.Random(seed), seed, size)
            images.append({"file": os.path.basename(path), "kind": kind, "seed": seed,
                           "dpi": dpi, "params": params})
    shutil.copy(os.path.join(source, page["reference"]), out)
    return dict(page, images=images)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source", help="a half of the corpus, e.g. CORPUS/tune")
    parser.add_argument("out")
    parser.add_argument("--kinds", default="photo:2,photocopied:1",
                        help="kind:count,... of " + ", ".join(DAMAGE))
    parser.add_argument("-j", type=int, default=2)
    args = parser.parse_args()
    counts = []
    for item in args.kinds.split(","):
        kind, _, count = item.partition(":")
        if kind not in DAMAGE or not count.isdigit() or int(count) < 1:
            sys.exit("bad --kinds item %r: kind:count with kind one of %s"
                     % (item, ", ".join(DAMAGE)))
        counts.append((kind, int(count)))
    with open(os.path.join(args.source, "manifest.json")) as f:
        manifest = json.load(f)
    if manifest.get("half") in ("judge", "fresh"):
        sys.exit("the %s half is not redrawn: it stays unseen" % manifest["half"])
    os.makedirs(args.out, exist_ok=True)
    ready = os.path.join(args.out, "READY")
    if os.path.exists(ready):
        os.unlink(ready)
    jobs = [(args.source, args.out, page, counts) for page in manifest["pages"]]
    with multiprocessing.Pool(args.j) as pool:
        pages = pool.map(redraw, jobs)
    with open(os.path.join(args.out, "manifest.json"), "w") as f:
        json.dump(dict(manifest, pages=pages), f, ensure_ascii=False, indent=1)
    open(ready, "w").close()


if __name__ == "__main__":
    main()
