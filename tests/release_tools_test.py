#!/usr/bin/env python3
"""Tests of the release tools: the one-file page, the third-party notices,
the release notes, and the release script's refusals and failures.

    python3 -m unittest tests/release_tools_test.py

The release script's tests clone this repository into a temporary folder
and need git and the packages the script installs (.ci/run runs them after
the script has installed them).
"""
import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOLS = os.path.join(SOURCE, "tools")
sys.path.insert(0, TOOLS)
import notices  # noqa: E402

POLICY = ("default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; worker-src blob:; "
          "style-src 'self'; img-src 'self' blob: data:; connect-src 'none'")


def page_with(folder, body, files):
    """A page folder: index.html with the policy and BODY, and FILES."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "index.html"), "w", encoding="utf-8") as f:
        f.write('<!doctype html><html><head>\n'
                f'<meta http-equiv="Content-Security-Policy" content="{POLICY}">\n'
                f'</head><body>\n{body}\n</body></html>\n')
    for name, data in files.items():
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(os.path.join(folder, name), mode) as f:
            f.write(data)


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def policy_of(document):
    found = re.search(r'http-equiv="Content-Security-Policy"\s+content="([^"]*)"', document)
    return {d.split()[0]: d.split()[1:] for d in found.group(1).split("; ")}


def digest(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


class OneFilePage(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp()
        self.page = os.path.join(self.scratch, "page")
        self.out = os.path.join(self.scratch, "one.html")

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def make(self, *extra):
        return run(sys.executable, os.path.join(TOOLS, "onefile_page.py"), self.page, self.out, *extra)

    def test_inlines_the_pages_files_and_allows_exactly_them(self):
        script, style = "document.body.dataset.ok = 'yes';\n", "body { color: red; }\n"
        page_with(self.page,
                  '<link rel="stylesheet" href="style.css"><img src="dot.png" alt="">'
                  '<script src="app.js"></script>',
                  {"app.js": script, "style.css": style, "dot.png": b"\x89PNG fake"})
        result = self.make()
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.out, encoding="utf-8") as f:
            document = f.read()
        self.assertIn(f"<script>{script}</script>", document)
        self.assertIn(f"<style>{style}</style>", document)
        self.assertIn('src="data:image/png;base64,' + base64.b64encode(b"\x89PNG fake").decode(), document)
        self.assertNotRegex(document, r'(src|href)="(app\.js|style\.css|dot\.png)"')
        policy = policy_of(document)
        self.assertEqual(policy["script-src"], ["'wasm-unsafe-eval'", digest(script)])
        self.assertEqual(policy["style-src"], [digest(style)])
        # Nothing may be taken from the file's folder any more.
        self.assertNotIn("'self'", sum(policy.values(), []))
        self.assertEqual(policy["connect-src"], ["'none'"])

    def test_a_policy_without_the_directives_gets_them(self):
        page_with(self.page, '<script src="app.js"></script>', {"app.js": "1;"})
        with open(os.path.join(self.page, "index.html"), encoding="utf-8") as f:
            document = f.read().replace(POLICY, "default-src 'none'")
        with open(os.path.join(self.page, "index.html"), "w", encoding="utf-8") as f:
            f.write(document)
        self.assertEqual(self.make().returncode, 0)
        with open(self.out, encoding="utf-8") as f:
            policy = policy_of(f.read())
        self.assertEqual(policy["default-src"], ["'none'"])
        self.assertEqual(policy["script-src"], [digest("1;")])

    def test_what_cannot_be_inlined_stops_it(self):
        cases = [
            ("a file the page lacks", '<script src="missing.js"></script>', {}, "missing.js"),
            ("a file outside the page", '<script src="../outside.js"></script>', {}, "outside.js"),
            ("a script that would end its own tag", '<script src="app.js"></script>',
             {"app.js": "x = '</script>';"}, "</script"),
        ]
        for what, body, files, message in cases:
            with self.subTest(what):
                shutil.rmtree(self.page, ignore_errors=True)
                with open(os.path.join(self.scratch, "outside.js"), "w") as f:
                    f.write("1;")
                page_with(self.page, body, files)
                result = self.make()
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)

    def test_a_page_without_a_policy_is_refused(self):
        page_with(self.page, "", {})
        with open(os.path.join(self.page, "index.html"), "w") as f:
            f.write("<html><body></body></html>")
        result = self.make()
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("Content-Security-Policy", result.stderr)

    def test_the_notices_stay_one_comment(self):
        page_with(self.page, "", {})
        notices_file = os.path.join(self.scratch, "notices.txt")
        with open(notices_file, "w") as f:
            f.write("zlib --- see --> here\n")
        self.assertEqual(self.make("--notices", notices_file).returncode, 0)
        with open(self.out, encoding="utf-8") as f:
            document = f.read()
        tail = document[document.index("</html>"):]
        self.assertEqual(tail.count("<!--"), 1)
        self.assertEqual(tail.count("--"), 2)  # the comment's own opening and end
        self.assertIn("zlib", tail)


COPYRIGHT = """Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: compiler

Files: *
Copyright: the compiler's authors
License: MIT

Files: tests/*
Copyright: someone testing
License: GPL-3

Files: system/lib/libc/*
 system/lib/other.c
Copyright: the C library's authors
License: MIT and BSD-2

License: BSD-2
 The two-clause text.

License: GPL-3
 The GPL's text.
"""


class Notices(unittest.TestCase):
    def test_only_the_runtime_and_the_licences_it_names_are_taken(self):
        chosen = notices.runtime_paragraphs(COPYRIGHT, ("*", "system/lib/"))
        self.assertIn("the compiler's authors", chosen)
        self.assertIn("the C library's authors", chosen)
        self.assertIn("The two-clause text.", chosen)
        self.assertNotIn("someone testing", chosen)
        self.assertNotIn("The GPL's text.", chosen)

    def test_the_packages_copyright_file_is_machine_readable(self):
        text = notices.debian_notices("deb", False)
        paragraphs = notices.paragraphs(text)
        self.assertTrue(paragraphs[0][0].startswith("Format: https://www.debian.org/doc/packaging-manuals/"))
        for paragraph in paragraphs[1:]:
            with self.subTest(paragraph[0]):
                self.assertTrue(notices.field(paragraph, "Files"))
                self.assertTrue(notices.field(paragraph, "Copyright"))
                self.assertTrue(notices.field(paragraph, "License"))
                # Continuation lines start with a space; an empty one is " .".
                self.assertTrue(all(line[0] != " " or line.strip() for line in paragraph))
        with open(os.path.join(SOURCE, "LICENSE")) as f:
            last_line = f.read().strip().splitlines()[-1].strip()
        self.assertIn(last_line, text)

    def test_each_artifact_names_what_is_built_into_it(self):
        cases = [
            ("windows", "mingw-w64-x86-64-dev", "winpthreads"),
            ("linux-static", "libc6", "GNU C Library"),
            ("linux-static", "gcc-12-base", "GCC Runtime Library Exception"),
        ]
        for kind, package, name in cases:
            with self.subTest(kind=kind, package=package):
                if not os.path.exists(os.path.join(notices.DOC, package, "copyright")):
                    self.skipTest(f"Debian's {package} is not installed")
                text = notices.text_notices(kind, False)
                self.assertIn(name, text)
                self.assertIn(notices.debian_copyright(package).strip()[:200], text)
        # stb_image's decoder is in every build's program, the Debian package's too.
        if os.path.exists(os.path.join(notices.DOC, "libstb-dev", "copyright")):
            for kind in ("deb", "linux-static", "windows"):
                self.assertIn("\nstb_image\n", notices.text_notices(kind, False))

    def test_zlib_only_when_linked(self):
        if not os.path.exists(os.path.join(notices.DOC, "zlib1g-dev", "copyright")):
            self.skipTest("Debian's zlib1g-dev is not installed")
        self.assertNotIn("\nzlib\n", notices.text_notices("linux-static", False))
        self.assertIn("\nzlib\n", notices.text_notices("linux-static", True))


class ReleaseNotes(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp()
        os.makedirs(os.path.join(self.tree, "tools"))
        shutil.copy(os.path.join(TOOLS, "release_notes.sh"), os.path.join(self.tree, "tools"))
        with open(os.path.join(self.tree, "CMakeLists.txt"), "w") as f:
            f.write("project(trovane VERSION 2.1 LANGUAGES CXX)\n")

    def tearDown(self):
        shutil.rmtree(self.tree)

    def notes(self, tag, changelog):
        with open(os.path.join(self.tree, "CHANGELOG.md"), "w") as f:
            f.write(changelog)
        return run("sh", os.path.join(self.tree, "tools", "release_notes.sh"), tag)

    def test_the_versions_section_alone(self):
        result = self.notes("v2.1", "# Changelog\n\n## [Unreleased]\n\n## [2.1] - 2027-01-02\n\n### Fixed\n\n"
                                    "- the fix\n\n## [2.0] - 2026-12-30\n\n- older\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "### Fixed\n\n- the fix\n")

    def test_wrong_tag_or_no_section_fails(self):
        cases = [
            ("a tag other than the version", "v2.0", "## [2.0]\n\n- old\n", "not the program's version"),
            ("no section", "v2.1", "## [2.0]\n\n- old\n", "no section for 2.1"),
            ("an empty section", "v2.1", "## [2.1]\n\n## [2.0]\n\n- old\n", "no section for 2.1"),
            ("a version that only starts the same", "v2.1", "## [2.10]\n\n- other\n", "no section for 2.1"),
        ]
        for what, tag, changelog, message in cases:
            with self.subTest(what):
                result = self.notes(tag, changelog)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)

    def test_the_shipped_changelog_has_the_programs_version(self):
        result = run("sh", os.path.join(TOOLS, "release_notes.sh"), "v" + notices_version())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.strip())


def notices_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(trovane VERSION ([0-9.]+)", f.read()).group(1)


class SamplePicture(unittest.TestCase):
    def test_a_missing_tool_leaves_the_picture_as_it_was(self):
        scratch = tempfile.mkdtemp()
        try:
            tree = os.path.join(scratch, "tree")
            os.makedirs(os.path.join(tree, "tools"))
            os.makedirs(os.path.join(tree, "docs"))
            shutil.copy(os.path.join(TOOLS, "make_sample_png.sh"), os.path.join(tree, "tools"))
            with open(os.path.join(tree, "docs", "sample.png"), "wb") as f:
                f.write(b"the tracked picture")
            # A PATH with the shell's tools but no netpbm.
            bin_dir = os.path.join(scratch, "bin")
            os.makedirs(bin_dir)
            for tool in ["dirname", "mktemp", "rm", "mv"]:
                os.symlink(shutil.which(tool), os.path.join(bin_dir, tool))
            result = run("/bin/sh", os.path.join(tree, "tools", "make_sample_png.sh"),
                         env=dict(os.environ, PATH=bin_dir))
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("pcxtoppm is missing", result.stderr)
            with open(os.path.join(tree, "docs", "sample.png"), "rb") as f:
                self.assertEqual(f.read(), b"the tracked picture")
        finally:
            shutil.rmtree(scratch)


@unittest.skipUnless(shutil.which("git") and shutil.which("dpkg"), "needs git and Debian's dpkg")
class ReleaseScript(unittest.TestCase):
    """The script's refusals and failures, in a clone of this repository's
    last commit; each stops before anything slow."""

    def setUp(self):
        self.scratch = tempfile.mkdtemp()
        self.clone = os.path.join(self.scratch, "clone")
        subprocess.run(["git", "clone", "-q", "--no-hardlinks", SOURCE, self.clone], check=True)
        os.makedirs(os.path.join(self.clone, "dist"))
        with open(os.path.join(self.clone, "dist", "earlier-release.txt"), "w") as f:
            f.write("kept\n")

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def release(self, *args, env=None):
        return run("bash", os.path.join(self.clone, "tools", "release.sh"), *args, cwd=self.clone,
                   env=env or os.environ)

    def assert_dist_untouched(self):
        self.assertEqual(os.listdir(os.path.join(self.clone, "dist")), ["earlier-release.txt"])

    def test_a_tree_with_uncommitted_changes_is_refused(self):
        with open(os.path.join(self.clone, "README.md"), "a") as f:
            f.write("\nan edit\n")
        result = self.release()
        self.assertEqual(result.returncode, 1)
        self.assertIn("uncommitted changes", result.stderr)
        self.assertIn("README.md", result.stderr)
        self.assert_dist_untouched()

    def test_unknown_options_are_refused(self):
        result = self.release("--allow-dirt")
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage:", result.stderr)
        self.assert_dist_untouched()

    def test_a_failing_step_is_named_and_leaves_dist_as_it_was(self):
        # A CMake that fails: the first build step stops the run.
        bin_dir = os.path.join(self.scratch, "bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "cmake"), "w") as f:
            f.write("#!/bin/sh\necho 'configuring failed' >&2\nexit 1\n")
        os.chmod(os.path.join(bin_dir, "cmake"), 0o755)
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], TMPDIR=self.scratch)
        result = self.release(env=env)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('the step "reference conversion (native build)" failed', result.stderr)
        self.assertIn("configuring failed", result.stdout + result.stderr)
        self.assert_dist_untouched()
        # Its temporary folder is gone too.
        self.assertEqual([n for n in os.listdir(self.scratch) if n.startswith("trovane-release.")], [])


if __name__ == "__main__":
    unittest.main()
