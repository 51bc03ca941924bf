"""Builds the pages of bench/ocr_korean_docs.sh: real Korean prose from a message
catalog Debian ships (coreutils' Korean help texts, options and command names
included), set as HTML by headless Chromium, rendered with pdftoppm at 300 dpi.

pages(folder) returns a list of Page; each page's truth is its PDF text layer in
content order (`pdftotext -raw`, which gives two-column text column by column).
"""
import html
import os
import re
import subprocess
import tempfile
from dataclasses import dataclass

CATALOG = "/usr/share/locale/ko/LC_MESSAGES/coreutils.mo"
ENV = dict(os.environ, LC_ALL="C")


@dataclass
class Page:
    name: str
    kind: str  # "ko", "ko2", "en", "en2", "side"; scanned and copied pages add "-scan", "-copy"
    path: str
    truth: str
    gap: float = 0.0  # two-column pages: x of the column gap's middle, in image pixels


def unquote(text):
    table = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "a": "", "b": "", "r": ""}
    return re.sub(r'\\(.)', lambda m: table.get(m.group(1), m.group(1)), text)


def catalog_pairs(catalog=CATALOG):
    """(English, Korean) message pairs of a catalog, in its order. msgunfmt writes
    the catalog in its own character set (findutils' is EUC-KR), named in its header."""
    raw = subprocess.run(["msgunfmt", catalog], capture_output=True, env=ENV, check=True).stdout
    charset = re.search(rb"charset=([-\w]+)", raw)
    po = raw.decode(charset.group(1).decode("ascii") if charset else "utf-8")
    po = po.replace("\r\n", "\n").replace("\r", "\n")
    pairs, current, field = [], {"msgid": "", "msgstr": ""}, None
    for line in po.split("\n") + [""]:
        match = re.match(r'^(msgid|msgstr) "(.*)"$', line)
        if match:
            if match.group(1) == "msgid" and current["msgstr"]:
                pairs.append((current["msgid"], current["msgstr"]))
                current = {"msgid": "", "msgstr": ""}
            field = match.group(1)
            current[field] = unquote(match.group(2))
        elif line.startswith('"') and field:
            current[field] += unquote(line[1:-1])
    if current["msgstr"]:
        pairs.append((current["msgid"], current["msgstr"]))
    return pairs


def prose(text):
    """The message as one paragraph, or None when it is a table of options or
    has format directives that would read as noise."""
    if text.startswith(" ") or "%" in text or "\t" in text or "`" in text:
        return None
    joined = " ".join(text.split())
    if not 60 <= len(joined) <= 320:
        return None
    return joined


def mostly_korean(text):
    """Sentences with Latin words in them, not flattened tables of options."""
    hangul = len(re.findall(r"[\uac00-\ud7a3]", text))
    return hangul >= 0.4 * len("".join(text.split())) and text.count("-") <= 3


def paragraphs():
    """Korean paragraphs that mix in Latin words, and English ones, from the catalog."""
    korean, english = [], []
    for english_text, korean_text in catalog_pairs():
        ko, en = prose(korean_text), prose(english_text)
        if ko and mostly_korean(ko) and re.search(r"[A-Za-z]{2,}", ko):
            korean.append(ko)
        if en and en.isascii():
            english.append(en)
    return korean, english


STYLE = """
@page { size: A4; margin: 20mm; }
body { font-family: %(font)s; font-size: %(size)s; line-height: 1.5; margin: 0; }
h1 { font-size: %(h1)s; margin: 0 0 8pt 0; }
h2 { font-size: %(h2)s; margin: 10pt 0 4pt 0; }
p { margin: 0 0 6pt 0; text-align: left; }
.columns { column-count: 2; column-gap: 12mm; }
"""


def document(title, sections, font, size="11pt", h1="18pt", h2="14pt", columns=False):
    body = "<h1>%s</h1>" % html.escape(title)
    for heading, texts in sections:
        body += "<h2>%s</h2>" % html.escape(heading)
        body += "".join("<p>%s</p>" % html.escape(text) for text in texts)
    if columns:
        body = '<div class="columns">%s</div>' % body
    style = STYLE % {"font": font, "size": size, "h1": h1, "h2": h2}
    return ("<!DOCTYPE html><html lang=\"ko\"><head><meta charset=\"utf-8\"><style>%s"
            "</style></head><body>%s</body></html>" % (style, body))


def print_pdf(html_path, pdf_path):
    with tempfile.TemporaryDirectory(prefix="zr-chromium-") as profile:
        subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu",
                        "--no-first-run", "--disable-background-networking",
                        "--disable-component-update", "--disable-sync",
                        "--user-data-dir=" + profile, "--no-pdf-header-footer",
                        "--print-to-pdf=" + pdf_path, html_path],
                       capture_output=True, env=ENV, check=True, timeout=120)


def column_gap(pdf_path):
    """Middle of the column gap of page 1 in 300 dpi pixels, from the text layer's
    word boxes: the widest stretch around the page's middle that no word covers."""
    layout = subprocess.run(["pdftotext", "-f", "1", "-l", "1", "-bbox", pdf_path, "-"],
                            capture_output=True, text=True, env=ENV, check=True).stdout
    width = float(re.search(r'<page width="([\d.]+)"', layout).group(1))
    covered = [False] * int(width + 1)
    for x0, x1 in re.findall(r'<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)"', layout):
        for x in range(int(float(x0)), int(float(x1)) + 1):
            covered[min(x, len(covered) - 1)] = True
    best, start = (0, 0), None
    for x in range(int(width * 0.3), int(width * 0.7) + 1):
        if not covered[x] and start is None:
            start = x
        if (covered[x] or x == int(width * 0.7)) and start is not None:
            best = max(best, (x - start, (start + x) / 2))
            start = None
    return best[1] * 300 / 72


def render(folder, name, kind, markup):
    html_path = os.path.join(folder, name + ".html")
    pdf_path = os.path.join(folder, name + ".pdf")
    with open(html_path, "w") as f:
        f.write(markup)
    print_pdf(html_path, pdf_path)
    subprocess.run(["pdftoppm", "-r", "300", "-gray", "-png", "-f", "1", "-l", "1",
                    "-singlefile", pdf_path, os.path.join(folder, name)], env=ENV, check=True,
                   capture_output=True)
    truth = subprocess.run(["pdftotext", "-raw", "-f", "1", "-l", "1", pdf_path, "-"],
                           capture_output=True, text=True, env=ENV, check=True).stdout
    gap = column_gap(pdf_path) if kind.endswith("2") else 0.0
    return Page(name, kind, os.path.join(folder, name + ".png"), truth, gap)


def rotated(folder, page, degrees):
    name = "%s-rot%d" % (page.name, degrees)
    path = os.path.join(folder, name + ".png")
    subprocess.run(["convert", page.path, "-rotate", str(degrees), path], env=ENV, check=True)
    return Page(name, "side", path, page.truth)


KOREAN_FONTS = ["'Noto Sans CJK KR'", "'NanumMyeongjo'", "'NanumGothic'"]


def pages(folder):
    korean, english = paragraphs()
    if len(korean) < 42 or len(english) < 24:
        raise SystemExit("the catalog %s has too little prose" % CATALOG)
    built = []
    # Three one-column Korean pages in three fonts, from different parts of the catalog.
    for number, font in enumerate(KOREAN_FONTS):
        chunk = korean[number * 12:(number + 1) * 12]
        sections = [("%d. 도움말 %d" % (i + 1, i + 1), chunk[i * 4:(i + 1) * 4]) for i in range(3)]
        built.append(render(folder, "ko-%d" % (number + 1), "ko",
                            document("coreutils 명령 안내 %d" % (number + 1), sections, font)))
    # The first page's text in two columns.
    chunk = korean[0:12]
    sections = [("%d. 도움말 %d" % (i + 1, i + 1), chunk[i * 4:(i + 1) * 4]) for i in range(3)]
    built.append(render(folder, "ko-1-cols", "ko2",
                        document("coreutils 명령 안내 1", sections, KOREAN_FONTS[0],
                                 columns=True)))
    # Large headings over short sections.
    chunk = korean[36:42]
    sections = [("제%d장 파일과 디렉터리" % (i + 1), chunk[i * 2:(i + 1) * 2]) for i in range(3)]
    built.append(render(folder, "ko-headings", "ko",
                        document("명령행 도구 사용 설명서", sections, KOREAN_FONTS[1],
                                 h1="32pt", h2="24pt")))
    chunk = english[0:12]
    sections = [("%d. Help text %d" % (i + 1, i + 1), chunk[i * 4:(i + 1) * 4])
                for i in range(3)]
    en = render(folder, "en", "en", document("Core utilities", sections, "'DejaVu Serif'"))
    built.append(en)
    built.append(render(folder, "en-cols", "en2",
                        document("Core utilities", sections, "'DejaVu Serif'", columns=True)))
    built.append(rotated(folder, en, 90))
    built.append(rotated(folder, en, 270))
    built.append(rotated(folder, built[0], 270))  # a Korean page stored sideways
    return built


def scan_sources(folder):
    """The clean pages that bench/ocr_korean_scans.py scans and copies: two
    one-column Korean pages, the large headings, a Korean page with whole English
    paragraphs between its Korean ones, and an English page."""
    korean, english = paragraphs()
    if len(korean) < 42 or len(english) < 24:
        raise SystemExit("the catalog %s has too little prose" % CATALOG)
    built = []
    for number, font in enumerate(KOREAN_FONTS[:2]):
        chunk = korean[number * 12:(number + 1) * 12]
        sections = [("%d. 도움말 %d" % (i + 1, i + 1), chunk[i * 4:(i + 1) * 4]) for i in range(3)]
        built.append(render(folder, "ko-%d" % (number + 1), "ko",
                            document("coreutils 명령 안내 %d" % (number + 1), sections, font)))
    chunk = korean[36:42]
    sections = [("제%d장 파일과 디렉터리" % (i + 1), chunk[i * 2:(i + 1) * 2]) for i in range(3)]
    built.append(render(folder, "ko-headings", "ko",
                        document("명령행 도구 사용 설명서", sections, KOREAN_FONTS[1],
                                 h1="32pt", h2="24pt")))
    # Korean and English paragraphs in turn, as a manual that quotes the original.
    ko, en = korean[24:30], english[12:18]
    sections = [("%d. 원문과 번역 %d" % (i + 1, i + 1), [ko[2 * i], en[2 * i], ko[2 * i + 1],
                                                      en[2 * i + 1]]) for i in range(3)]
    built.append(render(folder, "ko-en", "ko",
                        document("coreutils 명령 안내 (영어 원문)", sections, KOREAN_FONTS[2])))
    sections = [("%d. Help text %d" % (i + 1, i + 1), english[i * 4:(i + 1) * 4])
                for i in range(3)]
    built.append(render(folder, "en", "en", document("Core utilities", sections,
                                                     "'DejaVu Serif'")))
    return built


def scanned(folder, page, degrees, blur, noise, dpi, quality, seed):
    """The page as a flatbed scanner leaves it: turned, soft, grainy, resampled
    to `dpi` and stored as JPEG."""
    name = "%s-scan" % page.name
    path = os.path.join(folder, name + ".jpg")
    subprocess.run(["convert", page.path, "-density", "300", "-units", "PixelsPerInch",
                    "-background", "white", "-rotate", str(degrees), "+repage",
                    "-blur", "0x%g" % blur, "-seed", str(seed), "-attenuate", str(noise),
                    "+noise", "Gaussian", "-resample", str(dpi), "-colorspace", "Gray",
                    "-quality", str(quality), path], env=ENV, check=True)
    return Page(name, page.kind + "-scan", path, page.truth)


def copied(folder, page, degrees, level, speckles, seed):
    """The page as a photocopier or a fax leaves it: turned, thresholded to one
    bit at 300 dpi (`level`: the grey that still prints black), with salt and
    pepper speckles."""
    name = "%s-copy" % page.name
    path = os.path.join(folder, name + ".png")
    subprocess.run(["convert", page.path, "-density", "300", "-units", "PixelsPerInch",
                    "-background", "white", "-rotate", str(degrees), "+repage",
                    "-blur", "0x0.6", "-threshold", "%d%%" % level, "-seed", str(seed),
                    "-attenuate", str(speckles), "+noise", "Impulse", "-threshold", "50%",
                    "-type", "bilevel", path], env=ENV, check=True)
    return Page(name, page.kind + "-copy", path, page.truth)
