#!/usr/bin/env python3
"""debian_changelog.py CHANGELOG.md PACKAGE MAINTAINER

Prints CHANGELOG.md (Keep a Changelog) as a Debian changelog: one entry per released
version, newest first, its lines wrapped for an 80-column reader. A native Debian package
carries it as /usr/share/doc/PACKAGE/changelog.gz.
"""
import datetime
import email.utils
import re
import sys
import textwrap

RELEASE = re.compile(r"^## \[(?P<version>[^\]]+)\] - (?P<date>\d{4}-\d{2}-\d{2})\s*$")


def plain(text):
    """Markdown's inline marks, which a text reader would see as noise."""
    text = re.sub(r"\[([^\]]+)\]\([^)]+\)", r"\1", text)
    return text.replace("`", "").replace("**", "")


def releases(lines):
    """(version, date, blocks) per release; a block is (kind, text): 'para', 'head' or 'item'."""
    current = None
    for line in lines:
        match = RELEASE.match(line)
        if match:
            if current:
                yield current
            current = (match["version"], match["date"], [])
            continue
        if current is None:
            continue
        if line.startswith("## "):  # an unreleased section ends the released one above it
            yield current
            current = None
            continue
        blocks = current[2]
        stripped = line.strip()
        if not stripped:
            blocks.append(("gap", ""))
        elif line.startswith("### "):
            blocks.append(("head", stripped[4:]))
        elif line.startswith("- "):
            blocks.append(("item", stripped[2:]))
        elif blocks and blocks[-1][0] in ("item", "para"):
            blocks[-1] = (blocks[-1][0], blocks[-1][1] + " " + stripped)
        else:
            blocks.append(("para", stripped))
    if current:
        yield current


def wrap(text, first, rest):
    return textwrap.wrap(text, 78, initial_indent=first, subsequent_indent=rest, break_on_hyphens=False)


def entry(package, maintainer, version, date, blocks):
    out = [f"{package} ({version}) unstable; urgency=medium", ""]
    under_head = False
    for kind, text in blocks:
        text = plain(text)
        if kind == "para":
            first = "    " if under_head else "  * "
            out += wrap(text, first, "    ")
        elif kind == "head":
            out.append(f"  * {text}:")
            under_head = True
        elif kind == "item":
            out += wrap(text, "    - ", "      ")
    day = datetime.datetime.strptime(date, "%Y-%m-%d").replace(hour=12, tzinfo=datetime.timezone.utc)
    out += ["", f" -- {maintainer}  {email.utils.format_datetime(day)}", ""]
    return out


def main():
    source, package, maintainer = sys.argv[1:4]
    with open(source, encoding="utf-8") as f:
        lines = f.read().splitlines()
    out = []
    for version, date, blocks in releases(lines):
        out += entry(package, maintainer, version, date, blocks)
    if not out:
        sys.exit(f"{source}: no released version")
    sys.stdout.write("\n".join(out))


main()
