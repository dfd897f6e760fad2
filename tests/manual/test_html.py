#!/usr/bin/env python3
"""The HTML manual the build renders (docs/CMakeLists.txt), as a reader opens it:

    tests/manual/test_html.py MANUAL_FOLDER SOURCE_FOLDER

- every page of docs/manual has its HTML page, with its title, in Chinese, on our stylesheet,
  and every picture a page shows in Markdown is shown by its HTML page, copied unchanged; no
  bold or italic mark-up is left showing as asterisks;
- the chapters are linked one to the next in the order of the index;
- scripts/check-manual-links finds no broken link, anchor or picture in it;
- and the same checker, given copies of the manual with one fault each, names that fault.
"""
import filecmp
import html.parser
import os
import re
import shutil
import subprocess
import sys
import tempfile

manual, source = (os.path.realpath(a) for a in sys.argv[1:3])
pages_src = os.path.join(source, "docs", "manual")
checker = os.path.join(source, "scripts", "check-manual-links")
failures = []


def fail(message):
    failures.append(message)
    print("FAIL " + message)


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.lang, self.title, self.css, self.images = None, "", [], []
        self.next = self.prev = None
        self._in_title = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "html":
            self.lang = a.get("lang")
        elif tag == "title":
            self._in_title = True
        elif tag == "link" and a.get("rel") == "stylesheet":
            self.css.append(a.get("href"))
        elif tag == "img":
            self.images.append(a.get("src"))
        elif tag == "a" and a.get("rel") == "next":
            self.next = a.get("href")
        elif tag == "a" and a.get("rel") == "prev":
            self.prev = a.get("href")

    handle_startendtag = handle_starttag

    def handle_endtag(self, tag):
        if tag == "title":
            self._in_title = False

    def handle_data(self, data):
        if self._in_title:
            self.title += data


def parse(path):
    page = Page()
    with open(path, encoding="utf-8") as f:
        page.feed(f.read())
    return page


# ---- every page, its title, language, stylesheet and pictures ---------------------------------
sources = sorted(n for n in os.listdir(pages_src) if re.fullmatch(r"\d\d-.+\.md", n))
if len(sources) < 9:
    fail(f"only {len(sources)} chapters found in {pages_src}")
sources.insert(0, "README.md")
for name in sources:
    html_name = "index.html" if name == "README.md" else name[:-3] + ".html"
    path = os.path.join(manual, html_name)
    if not os.path.isfile(path):
        fail(f"{name} was not rendered: no {html_name}")
        continue
    with open(os.path.join(pages_src, name), encoding="utf-8") as f:
        text = f.read()
    heading = re.search(r"^# (.+)$", text, re.M).group(1).strip()
    page = parse(path)
    if page.lang != "zh-CN":
        fail(f"{html_name}: lang is {page.lang!r}, not zh-CN")
    if heading not in page.title:
        fail(f"{html_name}: the title {page.title!r} does not carry the heading {heading!r}")
    if page.css != ["manual.css"]:
        fail(f"{html_name}: stylesheets {page.css}, not manual.css")
    shown = re.findall(r"!\[[^\]]*\]\(([^)\s]+)\)", text)
    if page.images != shown:
        fail(f"{html_name}: shows {page.images}, its Markdown {shown}")
    for image in shown:
        copy = os.path.join(manual, image)
        if os.path.isfile(copy) and not filecmp.cmp(copy, os.path.join(pages_src, image), False):
            fail(f"{image} in the HTML manual differs from docs/manual/{image}")
    with open(path, encoding="utf-8") as f:
        rendered = f.read()
    if re.search(r'href="[^"#]*\.md[#"]', rendered):
        fail(f"{html_name}: a link still points at a Markdown file")
    # Emphasis Markdown did not take (CommonMark's rule: "**“条目”**是" is no bold) shows
    # its asterisks to the reader.
    prose = re.sub(r"<(pre|code)\b.*?</\1>", "", rendered, flags=re.S)
    for stray in re.findall(r"[^\n]{0,20}\*\*[^\n]{0,20}", prose):
        fail(f"{html_name}: Markdown asterisks shown as text: {stray}")
if not os.path.isfile(os.path.join(manual, "manual.css")):
    fail("no manual.css beside the pages")

# ---- the chapters follow the index ------------------------------------------------------------
with open(os.path.join(pages_src, "README.md"), encoding="utf-8") as f:
    order = re.findall(r"^\d+\. \[[^\]]+\]\(([^)#]+\.md)\)", f.read(), re.M)
if sorted(order) != sorted(sources[1:]):
    fail(f"the index lists {order}, the folder holds {sources[1:]}")
for i, name in enumerate(order):
    page = parse(os.path.join(manual, name[:-3] + ".html"))
    want_prev = order[i - 1][:-3] + ".html" if i > 0 else None
    want_next = order[i + 1][:-3] + ".html" if i + 1 < len(order) else None
    if (page.prev, page.next) != (want_prev, want_next):
        fail(f"{name}: before/after are {page.prev}/{page.next}, not {want_prev}/{want_next}")

# ---- no broken link in the rendered manual ----------------------------------------------------
run = subprocess.run([checker, manual], capture_output=True, text=True)
print(run.stdout, end="")
if run.returncode != 0:
    fail("check-manual-links finds broken links in the rendered manual")

# ---- the checker finds each kind of fault -----------------------------------------------------
def replace_in(page, old, new):
    def change(folder):
        path = os.path.join(folder, page)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if old not in text:
            raise AssertionError(f"{old!r} is not in {page}: the case no longer applies")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(old, new, 1))
    return change


def remove(relative):
    return lambda folder: os.remove(os.path.join(folder, relative))


def empty(relative):
    return lambda folder: open(os.path.join(folder, relative), "w").close()


cases = [  # what is broken, how, what the checker must say
    ("a missing picture", remove("images/main.png"),
     'src="images/main.png": no such file'),
    ("an empty picture", empty("images/bells.png"),
     'src="images/bells.png": an empty file'),
    ("a missing stylesheet", remove("manual.css"), 'href="manual.css": no such file'),
    ("a missing chapter", remove("04-calendar.html"), 'href="04-calendar.html": no such file'),
    ("an anchor that is not there",
     replace_in("03-daily.html", "06-heard.html#托盘图标", "06-heard.html#托盘"),
     'no id "托盘" in 06-heard.html'),
    ("a link left as Markdown",
     replace_in("03-daily.html", 'href="04-calendar.html"', 'href="04-calendar.md"'),
     'href="04-calendar.md": no such file'),
    ("a link out of the folder",
     replace_in("index.html", 'href="01-install.html"', 'href="../CMakeCache.txt"'),
     'href="../CMakeCache.txt": points out of the manual\'s folder'),
    ("an absolute path",
     replace_in("index.html", 'href="01-install.html"',
                'href="/usr/share/doc/vododa/manual/01-install.html"'),
     "an absolute path"),
]
for what, change, said in cases:
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "manual")
        shutil.copytree(manual, copy)
        change(copy)
        run = subprocess.run([checker, copy], capture_output=True, text=True)
        if run.returncode != 1 or said not in run.stdout:
            fail(f"check-manual-links misses {what}: status {run.returncode}, it said:\n"
                 + run.stdout)
        else:
            print(f"ok   the checker finds {what}")

print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
