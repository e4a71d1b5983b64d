#!/usr/bin/env python3
"""Puts a built web page into one self-contained HTML file.

    tools/onefile_page.py PAGE_DIR OUT.html [--notices FILE]

Every style sheet, script and picture that PAGE_DIR/index.html takes from
PAGE_DIR is inlined (pictures as data: URLs), so that the one file works
opened from disk or sent on its own. The page's Content-Security-Policy
then allows exactly the inlined scripts and styles, by their SHA-256, in
place of 'self'; nothing else in it changes. A reference to any other file
of PAGE_DIR that cannot be inlined stops the script, as would a page
without a policy. The notices, if given, go in a comment at the end.
"""
import argparse
import base64
import hashlib
import html
import mimetypes
import os
import re
import sys

TAG = re.compile(r"<(link|script|img)\b([^>]*)>(\s*</script>)?", re.IGNORECASE)
ATTRIBUTE = re.compile(r'([a-zA-Z-]+)\s*=\s*"([^"]*)"')
POLICY = re.compile(r'(<meta\s+http-equiv="Content-Security-Policy"\s+content=")([^"]*)(")', re.IGNORECASE)


def die(message):
    sys.exit(f"onefile_page.py: {message}")


def local_file(page, reference):
    if re.match(r"^[a-z][a-z0-9+.-]*:", reference, re.IGNORECASE) or reference.startswith(("/", "#")):
        return None
    path = os.path.normpath(os.path.join(page, html.unescape(reference).split("?")[0].split("#")[0]))
    if not path.startswith(os.path.abspath(page) + os.sep) or not os.path.isfile(path):
        die(f"index.html refers to {reference}, which is not a file of the page")
    return path


def digest(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode() + "'"


def inline(page, document):
    hashes = {"script-src": [], "style-src": []}

    def replace(match):
        name, attributes = match.group(1).lower(), match.group(2)
        values = dict((k.lower(), v) for k, v in ATTRIBUTE.findall(attributes))
        reference = values.get("src" if name != "link" else "href")
        path = local_file(page, reference) if reference else None
        if path is None:
            return match.group(0)
        if name == "script":
            with open(path, encoding="utf-8") as f:
                code = f.read()
            if re.search(r"</script", code, re.IGNORECASE):
                die(f"{reference} holds </script and cannot be inlined")
            hashes["script-src"].append(digest(code))
            kept = ATTRIBUTE.sub(lambda a: "" if a.group(1).lower() == "src" else a.group(0), attributes).rstrip()
            return f"<script{kept}>{code}</script>"
        if name == "link" and values.get("rel", "").lower() == "stylesheet":
            with open(path, encoding="utf-8") as f:
                style = f.read()
            if re.search(r"</style", style, re.IGNORECASE):
                die(f"{reference} holds </style and cannot be inlined")
            hashes["style-src"].append(digest(style))
            return f"<style>{style}</style>"
        with open(path, "rb") as f:
            data = base64.b64encode(f.read()).decode()
        kind = mimetypes.guess_type(path)[0] or "application/octet-stream"
        attribute = "src" if name == "img" else "href"
        return match.group(0).replace(f'{attribute}="{reference}"', f'{attribute}="data:{kind};base64,{data}"')

    document = TAG.sub(replace, document)
    return document, hashes


def tighten(policy, hashes):
    """The page's folder is no source any more: 'self' goes from every
    directive, the inlined scripts and styles are allowed by their hashes,
    and a directive they need but the policy lacks is added, so that only
    they run, whatever default-src says."""
    directives = [d.strip() for d in policy.split(";") if d.strip()]
    names = [d.split()[0] for d in directives]
    out = []
    for directive in directives:
        name, *sources = directive.split()
        sources = [s for s in sources if s != "'self'"] + hashes.get(name, [])
        out.append(" ".join([name] + (sources or ["'none'"])))
    for name, added in hashes.items():
        if added and name not in names:
            out.append(" ".join([name] + added))
    return "; ".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("page")
    parser.add_argument("out")
    parser.add_argument("--notices")
    args = parser.parse_args()
    with open(os.path.join(args.page, "index.html"), encoding="utf-8") as f:
        document = f.read()
    document, hashes = inline(os.path.abspath(args.page), document)
    policy = POLICY.search(document)
    if not policy:
        die("index.html has no Content-Security-Policy")
    document = document[:policy.start(2)] + tighten(policy.group(2), hashes) + document[policy.end(2):]
    if args.notices:
        with open(args.notices, encoding="utf-8") as f:
            notices = re.sub(r"-(?=-)", "- ", f.read())  # "--" would end the comment
        document = document.rstrip("\n") + "\n<!--\n" + notices + "-->\n"
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(document)


if __name__ == "__main__":
    main()
