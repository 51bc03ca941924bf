"""Renders the benchmark pages (A4 at 300 dpi, grey PNG); ocr_tools scores the text.

Used by bench/ocr_korean.sh and bench/ocr.sh; needs ImageMagick and the Nanum
and Noto CJK fonts.
"""
import os
import subprocess

from ocr_texts import ENGLISH, KOREAN, MIXED, SHORT_KOREAN

A4 = "2480x3508"


def block(text, font, points, spacing):
    """convert arguments for the lines of `text`, one label each (one label for the
    whole text hits ImageMagick's text limit), `spacing` pixels between lines."""
    args = ["-density", "300", "-units", "PixelsPerInch", "-background", "white",
            "-fill", "black", "-font", font, "-pointsize", str(points)]
    for line in text.strip("\n").split("\n"):
        args += ["(", "label:" + line, "-gravity", "south", "-splice", "0x%d" % spacing, ")"]
    return args + ["-gravity", "west", "-append", "+repage"]


def render(path, text, font, points, spacing):
    subprocess.run(["convert"] + block(text, font, points, spacing) + [path], check=True)
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True,
                          text=True, check=True).stdout.split()
    if int(size[0]) > 2480 - 400 or int(size[1]) > 3508 - 400:
        os.remove(path)
        raise SystemExit("%s: the text does not fit on the page" % path)
    subprocess.run(["convert", path, "-bordercolor", "white", "-border", "200", "-gravity",
                    "northwest", "-extent", A4, "-colorspace", "Gray", "-depth", "8", path],
                   check=True)


def width(text):
    return sum(1 if ord(c) < 128 else 2 for c in text)


def render_columns(path, text, font, points):
    lines = text.strip("\n").split("\n")
    half = (len(lines) + 1) // 2
    left, right = path + ".l.png", path + ".r.png"
    for part, lines_of in ((left, lines[:half]), (right, lines[half:])):
        wrapped = []
        for line in lines_of:  # narrow columns: break long lines at a space
            words, current = line.split(" "), ""
            for word in words:
                if width(current) + width(word) + 1 > 40 and current:
                    wrapped.append(current)
                    current = word
                else:
                    current = (current + " " + word).strip()
            wrapped.append(current)
        subprocess.run(["convert"] + block("\n".join(wrapped), font, points, 20) + [part],
                       check=True)
        with open(part + ".txt", "w") as f:
            f.write("\n".join(wrapped))
    subprocess.run(
        ["convert", left, "-size", "160x10", "xc:white", right, "-background", "white",
         "-gravity", "north", "+append", "-bordercolor", "white", "-border", "200",
         "-gravity", "northwest", "-extent", A4, "-colorspace", "Gray", "-depth", "8",
         "-density", "300", "-units", "PixelsPerInch", path], check=True)
    reference = open(left + ".txt").read() + "\n" + open(right + ".txt").read()
    for name in (left, right, left + ".txt", right + ".txt"):
        os.remove(name)
    return reference


def pages(folder):
    """(name, kind, path, reference text) for every benchmark page."""
    specs = [
        # name, kind, text, font, points, interline spacing in pixels
        ("ko-nanumgothic-12", "ko", KOREAN, "NanumGothic", 12, 10),
        ("ko-nanumgothic-10-wide", "ko", KOREAN, "NanumGothic", 10, 60),
        ("ko-nanummyeongjo-12", "ko", KOREAN, "NanumMyeongjo", 12, 20),
        ("ko-nanummyeongjo-14-wide", "ko", KOREAN, "NanumMyeongjo", 14, 90),
        ("ko-notosans-11", "ko", KOREAN, "Noto-Sans-CJK-KR", 11, 0),
        ("ko-notosans-14-wide", "ko", KOREAN, "Noto-Sans-CJK-KR", 14, 100),
        ("ko-notoserif-12", "ko", KOREAN, "Noto-Serif-CJK-KR", 12, 30),
        ("ko-barun-12-tight", "ko", KOREAN, "NanumBarunGothic", 12, 0),
        ("ko-short-nanumgothic-12", "ko", SHORT_KOREAN, "NanumGothic", 12, 20),
        ("ko-short-notosans-14", "ko", SHORT_KOREAN, "Noto-Sans-CJK-KR", 14, 60),
        ("mixed-nanumgothic-12", "mixed", MIXED, "NanumGothic", 12, 20),
        ("mixed-notoserif-11", "mixed", MIXED, "Noto-Serif-CJK-KR", 11, 60),
        ("en-dejavusans-11", "en", ENGLISH, "DejaVu-Sans", 11, 10),
        ("en-dejavuserif-12-wide", "en", ENGLISH, "DejaVu-Serif", 12, 60),
    ]
    out = []
    for name, kind, text, font, points, spacing in specs:
        path = os.path.join(folder, name + ".png")
        if not os.path.exists(path):
            render(path, text, font, points, spacing)
        out.append((name, kind, path, text))
    for name, kind, text, font in (("en-2col-dejavuserif-10", "en-2col", ENGLISH, "DejaVu-Serif"),
                                   ("ko-2col-nanumgothic-10", "ko-2col", KOREAN, "NanumGothic")):
        path = os.path.join(folder, name + ".png")
        reference_path = path + ".ref"
        if not os.path.exists(path):
            with open(reference_path, "w") as f:
                f.write(render_columns(path, text, font, 10))
        out.append((name, kind, path, open(reference_path).read()))
    return out

