"""Writes the Korean OCR corpus: pages that no reader was tuned on, in five kinds
of damage, split by source into a tune half and a judge half.
Usage: python3 bench/ocr_korean_corpus.py OUT-FOLDER [-j N]

Sources are whole documents: the Korean message catalogs of Debian packages
(msgunfmt) and two short manuals written for the corpus (ocr_korean_corpus_texts).
They are split into halves below, by name, before any page exists; a source's pages
all go to one half, so a reader tuned on one half has never seen the other's
documents, fonts mixed as they are, or damage drawn as it is.

Each page is one HTML document (title, headings, paragraphs, lists, option tables,
code, a shaded note, key caps, English menu names inside Korean sentences) in a
font, size and column count drawn per page, printed by headless Chromium to one
PDF page and rendered at 300 dpi grey by pdftoppm. Its reference text is the text
typeset, in reading order (for two columns, column by column), written as
<name>.txt; the PDF's own text layer is checked to hold exactly those characters,
so that a page that overflowed or lost a glyph is caught, not scored.

Every page comes in five kinds, <name>-<kind>.png, each damage drawn per page from
ranges with a seed derived from the page's name and kind (so a run writes the same
corpus again) and recorded in manifest.json with every parameter:
clean (300 dpi grey), scanned, photocopied, photo (a phone's), fax (204x98 dpi).
Damage that a JPEG file carries (scanned, photo) is baked in by a JPEG round trip
at the drawn quality; the file is a PNG like the others.

OUT/tune/READY is written once the tune half is complete, OUT/READY once both are.

`--half fresh` writes a third set of sources that neither half shares, made after
the judge half had been read many times: a change that a judge reading prompted
is checked there, on pages nobody has looked at. It is never tuned on either.

`--half tune2` writes more pages of the tune half's catalogs (coreutils, dpkg, apt,
tar, make), numbered on from the tune half's and drawn from the messages its pages
left, in layouts of their own: more to tune on, from the tune half's documents
only, so the judge half stays unseen. The tune half must be made first in the same
OUT (its pages' draws are made again to know what they took). `--half tune3` does
the same after `tune2`'s pages, for yet more layouts to look at.

`--half tune4` writes pages of six more catalogs that no other set uses, to tune
on: more documents rather than more pages of the same ones (catalogs full of
option names and English words in Korean sentences, as the judge half's are). It
was read once, as the fresh set is, before anyone looked at it.

`--half tune5` does the same with six catalogs more, for faults the other tune
sets do not show; it too was read once before anyone looked at it, and so was
`--half tune6`, six catalogs more again.
"""
import argparse
import collections
import glob
import html
import json
import multiprocessing
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocr_korean_corpus_texts as texts  # noqa: E402
from ocr_korean_docs_corpus import catalog_pairs  # noqa: E402

# Two pages are made at once; ImageMagick on one thread each keeps them from fighting.
ENV = dict(os.environ, LC_ALL="C", MAGICK_THREAD_LIMIT="1")
CATALOGS = "/usr/share/locale/ko/LC_MESSAGES"

# The split, by source, fixed before the corpus was first made: (name, catalogs or
# own manual, pages). The judge half shares no document with the tune half, and
# coreutils, which earlier benchmarks are built from, is on the tune side.
HALVES = {
    "tune": [("coreutils", ["coreutils"], 4), ("dpkg", ["dpkg"], 4),
             ("apt", ["apt", "libapt-pkg*"], 3), ("tar", ["tar"], 3), ("make", ["make"], 3),
             ("viewer", "VIEWER", 3)],
    "judge": [("bash", ["bash"], 4), ("git", ["git"], 4), ("libc", ["libc"], 3),
              ("wget", ["wget"], 3), ("gettext", ["gettext-tools"], 3),
              ("office", "OFFICE", 3)],
    "fresh": [("glib", ["glib20"], 3), ("gtk", ["gtk30"], 3), ("procps", ["procps-ng"], 3),
              ("shadow", ["shadow"], 3), ("systemd", ["systemd"], 2), ("xz", ["xz"], 2)],
    # Later pages of the tune half's catalogs (never of its own manual, which has
    # no more): numbered on from the tune half's, after the messages those took.
    "tune2": [("coreutils", ["coreutils"], 3), ("dpkg", ["dpkg"], 3),
              ("apt", ["apt", "libapt-pkg*"], 2), ("tar", ["tar"], 2), ("make", ["make"], 2)],
    "tune3": [("coreutils", ["coreutils"], 3), ("dpkg", ["dpkg"], 1),
              ("apt", ["apt", "libapt-pkg*"], 2), ("tar", ["tar"], 2), ("make", ["make"], 2)],
    "tune4": [("pgdump", ["pg_dump-*"], 3), ("grep", ["grep"], 3), ("sed", ["sed"], 3),
              ("mandb", ["man-db"], 3), ("psql", ["psql-*"], 3),
              ("pam", ["Linux-PAM"], 2)],
    "tune5": [("postgres", ["postgres-*"], 3), ("pgupgrade", ["pg_upgrade-*"], 3),
              ("appstream", ["appstream"], 3), ("packagekit", ["PackageKit"], 2),
              ("initdb", ["initdb-*"], 2), ("pgctl", ["pg_ctl-*"], 2)],
    "tune6": [("basebackup", ["pg_basebackup-*"], 3), ("libpq", ["libpq5-*"], 3),
              ("gstreamer", ["gstreamer-1.0"], 2), ("pixbuf", ["gdk-pixbuf"], 2),
              ("atspi", ["at-spi2-core"], 2), ("pgscripts", ["pgscripts-*"], 2)],
}
# The half whose pages a half's come after, drawing from the same sources.
CONTINUES = {"tune2": "tune", "tune3": "tune2"}


def earlier_halves(half):
    """The halves whose pages a half's come after, the first made first."""
    chain = []
    while half in CONTINUES:
        half = CONTINUES[half]
        chain.insert(0, half)
    return chain
KINDS = ["clean", "scanned", "photocopied", "photo", "fax"]
FONTS = ["NanumGothic", "NanumMyeongjo", "Noto Sans CJK KR", "Noto Serif CJK KR",
         "NanumBarunGothic", "NanumSquare"]
MONO = ["Noto Sans Mono CJK KR", "NanumGothicCoding"]
SIZES = (9, 20)  # body text, pt
# Characters a catalog message may hold: Hangul syllables, printable ASCII and the
# few quotes and marks the catalogs use; anything else (control characters, Hanja,
# braces, which mark key caps here) keeps the message out.
PLAIN = re.compile(r"^[\uac00-\ud7a3\x20-\x7a|~\u2018\u2019\u201c\u201d\u2026\u00b7]+$")


def seed_of(*parts):
    return zlib.crc32("/".join(map(str, parts)).encode()) & 0x7FFFFFFF


def run(command, **kwargs):
    return subprocess.run(command, env=ENV, check=True, capture_output=True, **kwargs)


# --- Text from the message catalogs ---------------------------------------------------

def hangul_share(text):
    letters = "".join(text.split())
    return len(re.findall(r"[\uac00-\ud7a3]", text)) / max(1, len(letters))


FORMAT = re.compile(r"%(\d+\$)?[-+ #0']*(\*|\d+)?(\.(\*|\d+))?(hh|h|ll|l|j|z|t|L)?([sdiuxXcfgeEp])")
FILLERS = ["report.txt", "/etc/hosts", "main", "libc6", "2.36", "README", "backup.tar",
           "origin", "/usr/local/bin", "sources.list", "utf-8", "build"]


def filled(text):
    """The message as the program prints it: format directives given values (the
    same ones for the same message), tabs as spaces."""
    rng = random.Random(seed_of(text))

    def value(match):
        if match.group(6) in "sp":
            return rng.choice(FILLERS)
        if match.group(6) == "c":
            return rng.choice("xyz")
        return str(rng.randint(2, 512))

    return FORMAT.sub(value, text.replace("%%", "\0")).replace("\0", "%").replace(
        "\t", " ").replace("`", "'")


def catalog_path(catalog):
    """The catalog's file; a pattern (libapt-pkg*, whose number moves between Debian
    releases) names the one file it matches."""
    found = sorted(glob.glob(os.path.join(CATALOGS, catalog + ".mo")))
    if len(found) != 1:
        raise SystemExit("no single Korean message catalog %s.mo in %s: install the package "
                         "that ships it (see scripts/bench-packages.txt)" % (catalog, CATALOGS))
    return found[0]


def catalog_material(catalogs):
    """Paragraphs, short phrases, option rows and (English, Korean) pairs of short
    messages of the catalogs, each list in catalog order without repeats."""
    paras, shorts, options, pairs, seen = [], [], [], [], set()
    for catalog in map(catalog_path, catalogs):
        for english, korean in catalog_pairs(catalog):
            if korean in seen:
                continue
            seen.add(korean)
            korean, english = filled(korean), filled(english)
            lines = korean.split("\n")
            rows = option_rows(lines)
            if rows:
                options += rows
                continue
            joined = " ".join(korean.split())
            if not PLAIN.match(joined) or hangul_share(joined) < 0.5:
                continue
            if 30 <= len(joined) <= 300:
                paras.append(joined)
            elif 6 <= len(joined) <= 40 and not joined.endswith((":", ",")):
                shorts.append(joined.rstrip("."))
                original = " ".join(english.split())
                if PLAIN.match(original) and len(original) <= 40:
                    pairs.append((original.rstrip("."), joined.rstrip(".")))
    return paras, shorts, options, pairs


def option_rows(lines):
    """(option, description) rows of a help text's option table, or [] when the
    message is not one."""
    rows = []
    for line in lines:
        match = re.match(r"^\s+(-\S.*?)\s{2,}(\S.*)$", line)
        if match:
            rows.append([match.group(1).strip(), match.group(2).strip()])
        elif rows and line.startswith("   ") and line.strip():
            rows[-1][1] += " " + line.strip()
        elif line.strip():
            return []
    return [(o, " ".join(d.split())) for o, d in rows
            if PLAIN.match(o + d) and hangul_share(d) >= 0.4 and len(o) <= 40]


# --- Page layout ------------------------------------------------------------------------

STYLE = """
@page { size: A4; margin: %(margin)dmm; }
body { font-family: '%(font)s'; font-size: %(size)spt; line-height: %(leading)s; margin: 0; }
h1 { font-size: %(h1)spt; margin: 0 0 0.6em 0; }
h2 { font-size: %(h2)spt; margin: 0.9em 0 0.4em 0; break-after: avoid; }
p { margin: 0 0 0.5em 0; }
ul, ol { list-style: none; padding-left: 1.2em; margin: 0 0 0.5em 0; }
li { margin: 0.15em 0; }
table { border-collapse: collapse; margin: 0.3em 0 0.7em 0; break-inside: avoid; }
td, th { border: 1px solid #555; padding: 0.15em 0.5em; text-align: left; vertical-align: top;
         overflow-wrap: anywhere; }
th { background: #e4e4e4; }
pre { font-family: '%(mono)s'; font-size: 0.9em; background: #f2f2f2; padding: 0.4em 0.6em;
      white-space: pre-wrap; overflow-wrap: anywhere; margin: 0 0 0.6em 0; }
.note { background: %(shade)s; border-left: 4px solid #777; padding: 0.4em 0.7em;
        margin: 0.4em 0 0.7em 0; break-inside: avoid; }
kbd { font-family: inherit; border: 1px solid #444; border-radius: 3px; padding: 0 0.25em;
      background: #f4f4f4; }
.columns { column-count: 2; column-gap: 10mm; }
"""


def inline(text):
    """HTML of a text with {Key} key caps, and the text a reader sees."""
    parts = re.split(r"\{([^}]+)\}", text)
    markup = "".join(html.escape(p) if i % 2 == 0 else "<kbd>%s</kbd>" % html.escape(p)
                     for i, p in enumerate(parts))
    return markup, "".join(parts)


def block_html(block):
    """(HTML, reference lines) of one block."""
    kind, body = block
    if kind in ("h1", "h2", "p"):
        markup, text = inline(body)
        return "<%s>%s</%s>" % (kind, markup, kind), [text]
    if kind == "note":
        markup, text = inline(body)
        return '<div class="note">%s</div>' % markup, [text]
    if kind in ("ul", "ol"):
        items = [inline(item) for item in body]
        return ("<%s>%s</%s>" % (kind, "".join("<li>%s</li>" % m for m, _ in items), kind),
                [t for _, t in items])
    if kind == "code":
        return "<pre>%s</pre>" % html.escape("\n".join(body)), list(body)
    if kind == "table":
        head, rows = body[0], body[1:]
        markup = "<tr>%s</tr>" % "".join("<th>%s</th>" % html.escape(c) for c in head)
        markup += "".join("<tr>%s</tr>" % "".join("<td>%s</td>" % html.escape(c) for c in row)
                          for row in rows)
        return "<table>%s</table>" % markup, [" ".join(row) for row in body]
    raise ValueError(kind)


def document(title, blocks, layout):
    parts = [block_html(("h1", title))] + [block_html(b) for b in blocks]
    body = "".join(m for m, _ in parts)
    if layout["columns"] == 2:
        body = '<div class="columns">%s</div>' % body
    markup = ("<!DOCTYPE html><html lang=\"ko\"><head><meta charset=\"utf-8\"><style>%s</style>"
              "</head><body>%s</body></html>" % (STYLE % layout, body))
    return markup, "\n".join(line for _, lines in parts for line in lines) + "\n"


def estimated_lines(block, layout):
    """Lines a block takes, roughly, to fill a page before the first print."""
    width_pt = (210 - 2 * layout["margin"]) * 72 / 25.4
    if layout["columns"] == 2:
        width_pt = (width_pt - 28) / 2
    per_line = width_pt / layout["size"]  # Hangul is about one em wide

    def lines(text, scale=1.0):
        latin = len(re.findall(r"[\x20-\x7e]", text))
        return max(1, (len(text) - latin + 0.55 * latin) * scale / per_line + 0.35)

    kind, body = block
    if kind == "h2":
        return 2.0 * layout["h2"] / layout["size"]
    if kind in ("p", "note"):
        return lines(body) + 0.5 + (0.8 if kind == "note" else 0)
    if kind in ("ul", "ol"):
        return sum(lines(i) + 0.1 for i in body) + 0.5
    if kind == "code":
        return sum(lines(i, 0.9) for i in body) + 1
    return sum(max(lines(c, 2.2) for c in row) + 0.25 for row in body) + 0.8


def page_capacity(layout):
    height_pt = (297 - 2 * layout["margin"]) * 72 / 25.4
    lines = height_pt / (layout["size"] * layout["leading"])
    return lines * layout["columns"] - 2.0 * layout["h1"] / layout["size"]


class OutOfText(Exception):
    """A source's catalogs have no more text of the kind asked for: the page ends."""


class CatalogSource:
    """Draws page after page of blocks from a source's catalogs, never twice the same
    message."""

    def __init__(self, name, catalogs, half):
        self.name, self.catalogs = name, catalogs
        self.origin = "msgunfmt " + " ".join(map(catalog_path, catalogs))
        paras, shorts, options, pairs = catalog_material(catalogs)
        rng = random.Random(seed_of(name, "material"))
        for pool in (paras, shorts, options, pairs):
            rng.shuffle(pool)
        self.paras, self.shorts, self.options, self.pairs = paras, shorts, options, pairs
        self.mixed = list(texts.MIXED[half])
        rng.shuffle(self.mixed)
        self.commands = sorted({o.split()[0].split("=")[0].rstrip(",") for o, _ in options
                                if o.startswith("--")})

    def paragraph(self, rng):
        """A catalog paragraph or, when they run short, a few short messages as one."""
        if len(self.paras) > 6 and rng.random() < 0.6:
            return self.take(self.paras)[0]
        return " ".join(s if s.endswith(("!", "?", ")")) else s + "."
                        for s in self.take(self.shorts, rng.randint(3, 6)))

    def take(self, pool, n=1):
        if len(pool) < n:
            raise OutOfText()
        taken, pool[:n] = pool[:n], []
        return taken

    def blocks(self, number, rng, layout):
        title = "%s 도움말 %d" % (self.name, number)
        capacity = page_capacity(layout) * 1.05
        blocks, used, note = [], 0.0, False
        keys = 0
        while used < capacity:
            try:
                chosen = self.section(blocks, rng, keys, note)
            except OutOfText:
                break
            keys += sum(1 for b in chosen if b[0] == "p" and "{" in b[1])
            note = note or any(b[0] == "note" for b in chosen)
            blocks += chosen
            used += sum(estimated_lines(b, layout) for b in chosen)
        if not blocks:
            raise SystemExit("source %s has run out of catalog text" % self.name)
        return title, blocks

    def section(self, blocks, rng, keys, note):
        """A heading and one to three blocks under it."""
        chosen = [("h2", "%d. %s" % (len([b for b in blocks if b[0] == "h2"]) + 1,
                                     self.take(self.shorts)[0]))]
        for _ in range(rng.randint(1, 3)):
            roll = rng.random()
            if roll < 0.45:
                text = self.paragraph(rng)
                if keys < 2 and self.mixed and rng.random() < 0.5:
                    text += ("" if text.endswith((".", "!", "?")) else ".") + " "
                    text += self.mixed.pop()
                chosen.append(("p", text))
            elif roll < 0.62:
                marker = rng.choice(["• ", "- ", "%d. ", "%d) "])
                items = self.take(self.shorts, rng.randint(3, 5))
                chosen.append(("ol" if "%" in marker else "ul",
                               [(marker % (i + 1) if "%" in marker else marker) + item
                                for i, item in enumerate(items)]))
            elif roll < 0.8 and len(self.options) >= 6:
                rows = self.take(self.options, rng.randint(3, 6))
                chosen.append(("table", [["옵션", "설명"]] + [list(r) for r in rows]))
            elif roll < 0.8:
                rows = self.take(self.pairs, rng.randint(3, 6))
                chosen.append(("table", [["원문", "번역"]] + [list(r) for r in rows]))
            elif roll < 0.9:
                # A terminal: the command, then what the program printed.
                lines = ["$ %s %s" % (self.name, rng.choice(self.commands or ["--help"]))]
                lines += ["%s: %s" % (self.name, s)
                          for s in self.take(self.shorts, rng.randint(1, 3))]
                chosen.append(("code", lines))
            elif not note:
                chosen.append(("note", "참고: " + self.paragraph(rng)))
                note = True
            else:
                chosen.append(("p", self.paragraph(rng)))
        return chosen


class OwnSource:
    """A manual written for the corpus, already cut into pages."""

    def __init__(self, name, document_name):
        self.name, self.pages = name, getattr(texts, document_name)
        self.origin = "bench/ocr_korean_corpus_texts.py " + document_name

    def blocks(self, number, rng, layout):
        title, blocks = self.pages[number - 1]
        return title, list(blocks)


def first_numbers(half):
    """The number of each source's first page in a half: 1, or on from the pages of
    the half it continues."""
    before = collections.Counter()
    for earlier in earlier_halves(half):
        for name, _, pages in HALVES[earlier]:
            before[name] += pages
    return {name: before[name] + 1 for name, _, _ in HALVES[half]}


def layouts(half, sources):
    """The layout of every page of a half: fonts dealt round so that each appears on
    several pages, size and columns drawn per page."""
    rng = random.Random(seed_of(half, "layout"))
    first = first_numbers(half)
    names = [(name, number) for name, _, pages in sources
             for number in range(first[name], first[name] + pages)]
    fonts = [FONTS[i % len(FONTS)] for i in range(len(names))]
    rng.shuffle(fonts)
    result = {}
    for index, (name, number) in enumerate(names):
        size = rng.randint(*SIZES)
        columns = 2 if size <= 13 and index % 3 == 1 else 1
        result[(name, number)] = {
            "font": fonts[index], "mono": rng.choice(MONO), "size": size,
            "columns": columns, "leading": rng.choice([1.4, 1.5, 1.6]),
            "h1": round(size * rng.uniform(1.5, 2.0)), "h2": round(size * rng.uniform(1.15, 1.4)),
            "margin": rng.choice([15, 20, 25]),
            "shade": rng.choice(["#e6e6e6", "#dcdcdc", "#eef2f7", "#f1ecdc", "#d9e4d9"]),
        }
    return result


# --- Typesetting --------------------------------------------------------------------------

def print_pdf(html_path, pdf_path):
    profile = tempfile.mkdtemp(prefix="zr-chromium-")
    try:
        run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--user-data-dir=" + profile, "--no-pdf-header-footer",
             "--print-to-pdf=" + pdf_path, "file://" + html_path], timeout=180)
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def pdf_pages(pdf_path):
    info = run(["pdfinfo", pdf_path], text=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))


def characters(text):
    return collections.Counter("".join(unicodedata.normalize("NFKC", text).split()))


def typeset(folder, name, title, blocks, layout):
    """Prints the page, dropping blocks from the end until it fits on one page;
    returns (PDF path, reference text, blocks kept)."""
    source_folder = os.path.join(folder, "src")
    html_path = os.path.join(source_folder, name + ".html")
    pdf_path = os.path.join(source_folder, name + ".pdf")
    while True:
        markup, reference = document(title, blocks, layout)
        with open(html_path, "w") as f:
            f.write(markup)
        print_pdf(html_path, pdf_path)
        if pdf_pages(pdf_path) == 1:
            break
        blocks = blocks[:-1]
        while blocks and blocks[-1][0] == "h2":
            blocks = blocks[:-1]
        if not blocks:
            raise SystemExit("%s: the title alone does not fit on a page" % name)
    layer = run(["pdftotext", "-layout", pdf_path, "-"], text=True).stdout
    if characters(layer) != characters(reference):
        missing = characters(reference) - characters(layer)
        extra = characters(layer) - characters(reference)
        raise SystemExit("%s: the page's text differs from the reference: missing %s, extra %s"
                         % (name, dict(missing), dict(extra)))
    return pdf_path, reference, blocks


# --- Damage ------------------------------------------------------------------------------

def convert(*args):
    run(["convert"] + [str(a) for a in args])


def jpeg_round_trip(path, quality, density):
    """The JPEG file's losses kept in a PNG: what the reader would decode."""
    jpeg = path + ".jpg"
    convert(path, "-quality", quality, "-sampling-factor", "2x2", jpeg)
    convert(jpeg, "-density", density, "-units", "PixelsPerInch", path)
    os.unlink(jpeg)


def scanned(clean, out, rng, seed, size):
    p = {"skew_deg": round(rng.uniform(-3, 3), 2), "blur_sigma": round(rng.uniform(0.3, 1.2), 2),
         "noise": round(rng.uniform(0.2, 0.9), 2), "dpi": rng.randint(150, 300),
         "jpeg_quality": rng.randint(30, 80), "paper_white_pct": rng.randint(86, 98)}
    # Blurred at 300 dpi (the blur is the optics'), turned after the resampling,
    # which costs the same and keeps ImageMagick's rotation off the larger image.
    scale = p["dpi"] / 300
    convert(clean, "-blur", "0x%g" % p["blur_sigma"],
            "-resize", "%dx%d!" % (round(size[0] * scale), round(size[1] * scale)),
            "-background", "white", "-rotate", p["skew_deg"], "+repage",
            "+level", "0%%,%d%%" % p["paper_white_pct"], "-seed", seed,
            "-attenuate", p["noise"], "+noise", "Gaussian", "-colorspace", "Gray",
            "-density", p["dpi"], "-units", "PixelsPerInch", out)
    jpeg_round_trip(out, p["jpeg_quality"], p["dpi"])
    return p, [p["dpi"], p["dpi"]]


def photocopied(clean, out, rng, seed, size):
    side = rng.choice(["left", "right", "top", "bottom"])
    p = {"skew_deg": round(rng.choice([-1, 1]) * rng.uniform(0.5, 1.5), 2),
         "dpi": rng.randint(200, 300), "threshold_pct": rng.randint(45, 62),
         "speckle": round(rng.uniform(0.03, 0.3), 3), "band_side": side,
         "band_width_pct": round(rng.uniform(1.5, 7), 2), "band_grey_pct": rng.randint(10, 50),
         "band_soft_pct": round(rng.uniform(0.1, 1.5), 2), "dropouts": [], "streaks": []}
    scale = p["dpi"] / 300
    width, height = round(size[0] * scale), round(size[1] * scale)
    # Toner missing in blots (x, y, radii, how pale) and drum scratches down the page
    # (x, width, how pale), in the copy's pixels.
    for _ in range(rng.randint(2, 12)):
        p["dropouts"].append([rng.randint(0, width), rng.randint(0, height),
                              rng.randint(10, 110), rng.randint(6, 45), rng.randint(55, 90)])
    for _ in range(rng.randint(0, 3)):
        p["streaks"].append([rng.randint(0, width), rng.randint(2, 8), rng.randint(55, 85)])
    dropouts = ["-draw", " ".join("fill gray%d ellipse %d,%d %d,%d 0,360" % (g, x, y, a, b)
                                  for x, y, a, b, g in p["dropouts"])]
    streaks = ["-draw", " ".join("fill gray%d rectangle %d,0 %d,%d" % (g, x, x + w, height)
                                 for x, w, g in p["streaks"])] if p["streaks"] else []
    # The band is drawn at a tenth of the size and blurred there: its soft inner edge
    # is what matters, not its grain, which the speckle gives.
    small_w, small_h = width // 10, height // 10
    across = small_w if side in ("left", "right") else small_h
    band = max(1, round(across * p["band_width_pct"] / 100))
    box = {"left": (0, 0, band, small_h), "right": (small_w - band, 0, small_w, small_h),
           "top": (0, 0, small_w, band), "bottom": (0, small_h - band, small_w, small_h)}[side]
    soft = max(0.3, across * p["band_soft_pct"] / 100)
    convert(clean, "-blur", "0x0.6", "-resize", "%dx%d!" % (width, height),
            "(", "-size", "%dx%d" % (width, height), "xc:black", *dropouts, *streaks, ")",
            "-compose", "lighten", "-composite",
            "(", "-size", "%dx%d" % (small_w, small_h), "xc:white", "-fill",
            "gray%d" % p["band_grey_pct"], "-draw", "rectangle %d,%d %d,%d" % box,
            "-blur", "0x%g" % soft, "-resize", "%dx%d!" % (width, height), ")",
            "-compose", "multiply", "-composite", "-compose", "over",
            "-background", "white", "-rotate", p["skew_deg"], "+repage",
            "-seed", seed, "-attenuate", p["speckle"], "+noise", "Impulse",
            "-threshold", "%d%%" % p["threshold_pct"], "-type", "bilevel",
            "-density", p["dpi"], "-units", "PixelsPerInch", out)
    return p, [p["dpi"], p["dpi"]]


DESKS = {"oak": "#9a6a3c", "walnut": "#5b3b23", "grey desk": "#6d6d6d", "white table": "#d2d0c8",
         "black mat": "#262626", "green mat": "#3f5e46", "beige": "#bba88a"}


def photo(clean, out, rng, seed, size):
    width, height = size
    desk = rng.choice(sorted(DESKS))
    p = {"dpi": rng.randint(150, 200), "desk": desk, "desk_colour": DESKS[desk],
         "margins_pct": [round(rng.uniform(3, 12), 1) for _ in range(4)],  # left top right bottom
         "perspective_pct": round(rng.uniform(2, 6), 2),
         "falloff_pct": rng.randint(20, 50), "falloff_side": rng.choice(["left", "right", "top",
                                                                         "bottom"]),
         "blur_sigma": round(rng.uniform(0.5, 1.1), 2), "noise": round(rng.uniform(0.1, 0.4), 2),
         "jpeg_quality": 70, "corners": []}
    scale = p["dpi"] / 300
    w, h = round(width * scale), round(height * scale)
    left, top, right, bottom = (round(m / 100 * (w if i % 2 == 0 else h))
                                for i, m in enumerate(p["margins_pct"]))
    frame_w, frame_h = w + left + right, h + top + bottom
    # Each corner moved up to the drawn share of the page's size, in a drawn direction;
    # the largest move is the drawn share itself.
    reach = p["perspective_pct"] / 100
    moves = [(rng.uniform(-1, 1), rng.uniform(-1, 1)) for _ in range(4)]
    biggest = max(max(abs(a), abs(b)) for a, b in moves)
    corners = [(0, 0), (w, 0), (w, h), (0, h)]
    for (cx, cy), (a, b) in zip(corners, moves):
        p["corners"].append([round(left + cx + a / biggest * reach * w),
                             round(top + cy + b / biggest * reach * h)])
    mapping = " ".join("%d,%d %d,%d" % (sx, sy, dx, dy)
                       for (sx, sy), (dx, dy) in zip(corners, p["corners"]))
    dark = 100 - p["falloff_pct"]
    ends = {"left": ((0, 0), (frame_w, 0)), "right": ((frame_w, 0), (0, 0)),
            "top": ((0, 0), (0, frame_h)), "bottom": ((0, frame_h), (0, 0))}[p["falloff_side"]]
    light = "%d,%d gray%d %d,%d white" % (*ends[0], dark, *ends[1])
    convert("(", "-size", "%dx%d" % (frame_w, frame_h), "xc:" + p["desk_colour"], "-seed", seed,
            "-attenuate", 0.6, "+noise", "Gaussian", "-blur", "0x3", ")",
            "(", clean, "-resize", "%dx%d!" % (w, h), "-colorspace", "sRGB",
            "-fill", "#f6f1e6", "-tint", 100, "-alpha", "set", "-virtual-pixel", "transparent",
            "-define", "distort:viewport=%dx%d+0+0" % (frame_w, frame_h),
            "-distort", "Perspective", mapping, ")", "-compose", "over", "-composite",
            "(", "-size", "%dx%d" % (frame_w, frame_h), "xc:", "-sparse-color", "Barycentric",
            light, ")", "-compose", "multiply", "-composite", "-alpha", "off",
            "-blur", "0x%g" % p["blur_sigma"], "-seed", seed + 1, "-attenuate", p["noise"],
            "+noise", "Gaussian", "-type", "TrueColor", out)
    jpeg_round_trip(out, p["jpeg_quality"], p["dpi"])
    p["frame_px"] = [frame_w, frame_h]
    return p, [p["dpi"], p["dpi"]]


def fax(clean, out, rng, seed, size):
    width, height = size
    p = {"dpi": [204, 98], "threshold_pct": rng.randint(45, 62),
         "skew_deg": round(rng.uniform(-1, 1), 2), "speckle": round(rng.uniform(0, 0.08), 3)}
    # The sheet goes in slightly turned (turned at 204 dpi both ways, where pixels are
    # still square), and is then read at 98 lines per inch.
    across = round(width * 204 / 300)
    convert(clean, "-resize", "%dx%d!" % (across, round(height * 204 / 300)),
            "-background", "white", "-rotate", p["skew_deg"], "+repage",
            "-resize", "%dx%d!" % (across, round(height * 98 / 300)),
            "-seed", seed, "-attenuate", p["speckle"], "+noise", "Impulse",
            "-threshold", "%d%%" % p["threshold_pct"], "-type", "bilevel",
            "-units", "PixelsPerInch", "-density", "204x98", out)
    return p, p["dpi"]


# --- Pages ------------------------------------------------------------------------------

def make_page(job):
    """Typesets one page and writes its five kinds; returns its manifest entry."""
    folder, source, name, title, blocks, layout, origin = job
    pdf_path, reference, kept = typeset(folder, name, title, blocks, layout)
    with open(os.path.join(folder, name + ".txt"), "w") as f:
        f.write(reference)
    base = os.path.join(folder, "src", name)
    run(["pdftoppm", "-r", "300", "-gray", "-png", "-singlefile", pdf_path, base])
    clean = os.path.join(folder, name + "-clean.png")
    convert(base + ".png", "-density", 300, "-units", "PixelsPerInch", clean)
    os.unlink(base + ".png")
    size = [int(v) for v in run(["identify", "-format", "%w %h", clean],
                                text=True).stdout.split()]
    images = [{"file": os.path.basename(clean), "kind": "clean", "seed": None,
               "dpi": [300, 300], "params": {}}]
    for kind, damage in (("scanned", scanned), ("photocopied", photocopied), ("photo", photo),
                         ("fax", fax)):
        seed = seed_of(name, kind)
        out = os.path.join(folder, "%s-%s.png" % (name, kind))
        rng = random.Random(seed)
        params, dpi = damage(clean, out, rng, seed, size)
        images.append({"file": os.path.basename(out), "kind": kind, "seed": seed, "dpi": dpi,
                       "params": params})
    counts = collections.Counter(b[0] for b in kept)
    return {"name": name, "source": source, "origin": origin,
            "reference": name + ".txt", "title": title,
            "characters": len("".join(reference.split())), "blocks": dict(counts),
            "layout": layout, "pdf": os.path.relpath(pdf_path, folder), "images": images}


def make_half(root, half, processes):
    folder = os.path.join(root, half)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "src"))
    sources = HALVES[half]
    page_layouts = layouts(half, sources)
    earlier = earlier_halves(half)
    earlier_layouts = {h: layouts(h, HALVES[h]) for h in earlier}
    first = first_numbers(half)
    jobs = []
    for name, origin, pages in sources:
        source = (OwnSource(name, origin) if isinstance(origin, str)
                  else CatalogSource(name, origin, earlier[0] if earlier else half))
        # The earlier halves' pages drawn again, and thrown away: what they took is
        # gone from the source, as it was when those halves were made.
        for h in earlier:
            h_first = first_numbers(h).get(name)
            h_pages = dict((n, p) for n, _, p in HALVES[h]).get(name, 0)
            for number in range(h_first or 1, (h_first or 1) + h_pages):
                source.blocks(number, random.Random(seed_of(h, "%s-%d" % (name, number),
                                                            "content")),
                              earlier_layouts[h][(name, number)])
        # The blocks of every page are drawn here, in page order, so that a source
        # never gives the same message to two pages whichever process prints them.
        for number in range(first[name], first[name] + pages):
            layout = page_layouts[(name, number)]
            page = "%s-%d" % (name, number)
            title, blocks = source.blocks(number, random.Random(seed_of(half, page, "content")),
                                          layout)
            jobs.append((folder, name, page, title, blocks, layout, source.origin))
    with multiprocessing.Pool(processes) as pool:
        entries = []
        for entry in pool.imap(make_page, jobs):
            print("%s/%s: %s, %d pt, %d column(s), %d characters" % (
                half, entry["name"], entry["layout"]["font"], entry["layout"]["size"],
                entry["layout"]["columns"], entry["characters"]), flush=True)
            entries.append(entry)
    manifest = {"half": half, "sources": [name for name, _, _ in sources], "kinds": KINDS,
                "pages": entries}
    with open(os.path.join(folder, "manifest.json"), "w") as f:
        json.dump(manifest, f, ensure_ascii=False, indent=1)
    open(os.path.join(folder, "READY"), "w").close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out")
    parser.add_argument("-j", type=int, default=2, choices=[1, 2])
    parser.add_argument("--half",
                        choices=["tune", "judge", "fresh", "tune2", "tune3", "tune4", "tune5", "tune6",
                                 "both"],
                        default="both",
                        help="both: the tune and the judge half")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    ready = os.path.join(args.out, "READY")
    if os.path.exists(ready):
        os.unlink(ready)
    for half in (["tune", "judge"] if args.half == "both" else [args.half]):
        make_half(os.path.abspath(args.out), half, args.j)
    if all(os.path.exists(os.path.join(args.out, h, "READY")) for h in ("tune", "judge")):
        open(ready, "w").close()


if __name__ == "__main__":
    main()
