#!/usr/bin/env python3
"""Writes the third-party notices of one shipped artifact.

    tools/notices.py KIND [--zlib] [--format text|debian] > NOTICES

KIND is what the artifact holds besides trovane's own code:
  deb            the Debian package (the C library and zlib are other packages)
  linux-static   a static Linux binary: GNU libc, GCC's libstdc++ and libgcc
  windows        trovane.exe: MinGW-w64's runtime and winpthreads, GCC's libstdc++ and libgcc
  web            the page: Emscripten's runtime libraries, and the npm packages it bundles
Every kind also holds stb_image, the PNG decoder.
--zlib adds zlib, for a build that links it in.

The texts come from the toolchains' Debian copyright files and, for the page,
from web/package-lock.json and the licence files of the packages it installs
in web/node_modules (npm ci). With --format debian the result is a Debian
machine-readable copyright file, trovane's own licence first.
"""
import argparse
import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOC = "/usr/share/doc"

# The page's build tools, which are not in the page.
WEB_TOOLS = ("esbuild", "@esbuild/")

# Emscripten's copyright file covers the whole compiler: only its runtime,
# what it links into the WebAssembly and its JavaScript glue, ships.
EMSCRIPTEN_RUNTIME = ("*", "src/", "system/lib/")


def die(message):
    sys.exit(f"notices.py: {message}")


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError as error:
        die(f"cannot read {path}: {error.strerror}")


def debian_copyright(package):
    return read(os.path.join(DOC, package, "copyright"))


def paragraphs(text):
    out, current = [], []
    for line in text.splitlines():
        if line.strip():
            current.append(line)
        elif current:
            out.append(current)
            current = []
    if current:
        out.append(current)
    return out


def field(paragraph, name):
    """The value of a field, continuation lines joined with spaces."""
    value, inside = [], False
    for line in paragraph:
        if line[:1] in " \t":
            if inside:
                value.append(line.strip())
        else:
            inside = line.lower().startswith(name.lower() + ":")
            if inside:
                value.append(line.split(":", 1)[1].strip())
    return " ".join(v for v in value if v and v != ".")


def runtime_paragraphs(text, prefixes):
    """The Files paragraphs of a machine-readable copyright file that cover
    the given paths, with the stand-alone licences they name."""
    chosen, licences, standalone = [], set(), {}
    for p in paragraphs(text):
        files = field(p, "Files").split()
        if files:
            if any(f == "*" and "*" in prefixes or f != "*" and f.startswith(prefixes) for f in files):
                chosen.append(p)
                licences.update(field(p, "License").replace(" or ", " ").replace(" and ", " ").split())
        elif field(p, "License") and not field(p, "Format"):
            standalone[p[0].split(":", 1)[1].strip()] = p
    chosen += [standalone[name] for name in sorted(standalone) if name in licences]
    return "\n\n".join("\n".join(p) for p in chosen)


def web_packages():
    lock = json.loads(read(os.path.join(ROOT, "web", "package-lock.json")))
    out = []
    for path, info in sorted(lock["packages"].items()):
        if not path:
            continue
        name = path.rsplit("node_modules/", 1)[1]
        if name == WEB_TOOLS[0] or name.startswith(WEB_TOOLS[1]):
            continue
        folder = os.path.join(ROOT, "web", path)
        files = [f for f in sorted(os.listdir(folder)) if f.upper().startswith(("LICENSE", "LICENCE", "COPYING"))] \
            if os.path.isdir(folder) else []
        if not files:
            die(f"no licence file in web/{path}: run npm ci in web/ first")
        out.append((f"{name} {info['version']}", info.get("license", "see below"),
                    read(os.path.join(folder, files[0])).strip()))
    return out


def components(kind, zlib):
    """(name, licence, text) of everything the artifact holds but trovane's own code."""
    out = []
    if kind == "linux-static":
        out.append(("GNU C Library (glibc)", "LGPL-2.1+ and others", debian_copyright("libc6")))
        out.append(("GCC's libstdc++ and libgcc", "GPL-3+ with the GCC Runtime Library Exception",
                    debian_copyright("gcc-12-base")))
    elif kind == "windows":
        out.append(("MinGW-w64's runtime and winpthreads", "ZPL-2.1, MIT and others",
                    debian_copyright("mingw-w64-x86-64-dev")))
        out.append(("GCC's libstdc++ and libgcc for MinGW-w64", "GPL-3+ with the GCC Runtime Library Exception",
                    debian_copyright("gcc-mingw-w64-x86-64-posix-runtime")))
    elif kind == "web":
        out += web_packages()
        out.append(("Emscripten's runtime (musl, libc++, libc++abi, compiler-rt, dlmalloc, JavaScript glue)",
                    "MIT or NCSA, and others",
                    runtime_paragraphs(debian_copyright("emscripten"), EMSCRIPTEN_RUNTIME)))
    # Every build's program reads PNG pictures with it.
    out.append(("stb_image", "public-domain or Expat", runtime_paragraphs(debian_copyright("libstb-dev"), ("*",))))
    if zlib:
        package = "libz-mingw-w64-dev" if kind == "windows" else "zlib1g-dev"
        out.append(("zlib", "Zlib", debian_copyright(package)))
    return out


def text_notices(kind, zlib):
    parts = ["trovane, and what it is built with\n",
             "trovane itself is under the MIT licence:\n\n" + read(os.path.join(ROOT, "LICENSE")).strip()]
    for name, licence, text in components(kind, zlib):
        rule = "=" * 72
        parts.append(f"{rule}\n{name}\nLicence: {licence}\n{rule}\n\n{text.strip()}")
    return "\n\n".join(parts) + "\n"


def debian_notices(kind, zlib):
    licence = read(os.path.join(ROOT, "LICENSE")).strip()
    lines = licence.splitlines()
    at = next(i for i, line in enumerate(lines) if line.startswith("Copyright"))
    owner = lines[at].replace("Copyright (c)", "").strip()
    body = "\n".join(" " + (line if line.strip() else ".") for line in "\n".join(lines[at + 1:]).strip().splitlines())
    out = ["Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
           "Upstream-Name: trovane\n",
           f"Files: *\nCopyright: {owner}\nLicense: Expat\n{body}\n"]
    for name, licence, text in components(kind, zlib):
        comment = "\n".join(" " + (line if line.strip() else ".") for line in text.strip().splitlines())
        out.append(f"Files: usr/bin/trovane\nCopyright: see below\nLicense: other\n"
                   f"Comment: {name} ({licence}), built into the program:\n{comment}\n")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kind", choices=["deb", "linux-static", "windows", "web"])
    parser.add_argument("--zlib", action="store_true")
    parser.add_argument("--format", choices=["text", "debian"], default="text")
    args = parser.parse_args()
    writer = debian_notices if args.format == "debian" else text_notices
    sys.stdout.write(writer(args.kind, args.zlib))


if __name__ == "__main__":
    main()
