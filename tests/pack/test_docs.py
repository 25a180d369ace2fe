"""The README and the reference in docs/ say what the packer does: the option
page is what the option table makes now and lists every option of --help;
it and the manual page list exactly the template tokens the packer accepts;
the README's demo command packs as `make demo` does, and its summary is what
that command prints; every link of the README and of docs/ leads to a file,
and a heading, that exist."""
import os
import re
import shlex
import shutil
import subprocess
import unittest

from packtest import PROGRAM, REPO, TempDir, make_tree, run, text

OPTIONS_DOC_TOOL = os.environ.get("QUARLO_OPTIONS_DOC_TOOL") or os.path.join(
    REPO, "build", "host", "pack", "quarlo-options-doc")
WIN_BUILD = os.environ.get("QUARLO_WIN_BUILD", os.path.join(REPO, "build", "windows"))
DEMO = os.path.join(WIN_BUILD, "examples", "QuarloDemo.exe")


def read(relative):
    with open(os.path.join(REPO, relative), encoding="utf-8") as f:
        return f.read()


def fenced_blocks(markdown):
    """The bodies of the fenced code blocks, in order."""
    return re.findall(r"^```[a-z]*\n(.*?)^```$", markdown, re.MULTILINE | re.DOTALL)


def documents():
    return ["README.md"] + ["docs/" + name for name in sorted(os.listdir(os.path.join(REPO, "docs")))
                            if name.endswith(".md")]


def heading_anchors(markdown):
    """The anchors a Markdown renderer gives the headings: lower case, code
    marks and punctuation but "-" and "_" dropped, blanks made "-"."""
    anchors = set()
    prose = re.sub(r"^```.*?^```$", "", markdown, flags=re.MULTILINE | re.DOTALL)
    for heading in re.findall(r"^#+ (.*)$", prose, re.MULTILINE):
        anchor = re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")
        number, unique = 0, anchor
        while unique in anchors:
            number += 1
            unique = "%s-%d" % (anchor, number)
        anchors.add(unique)
    return anchors


class OptionPage(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.page = read("docs/options.md")

    def test_the_committed_page_is_what_the_option_table_makes(self):
        made = subprocess.run([OPTIONS_DOC_TOOL], capture_output=True, check=True)
        self.assertEqual(self.page, text(made.stdout),
                         "docs/options.md is not what the option table makes now: copy the build's "
                         "pack/options.md over it")

    def test_it_lists_every_option_of_help_and_no_other(self):
        helped = set(re.findall(r"^  (?:-\w, )?(--[a-z-]+)", text(run("--help").stdout), re.MULTILINE))
        listed = re.findall(r"^\| (?:`-\w`, )?`(--[a-z-]+)", self.page, re.MULTILINE)
        self.assertGreater(len(helped), 20)
        self.assertEqual(sorted(listed), sorted(helped))

    def test_it_and_the_manual_page_list_the_tokens_the_packer_accepts(self):
        with TempDir() as tmp:
            app = os.path.join(tmp, "app")
            make_tree(app, {"App.exe": PROGRAM})
            refused = run(app, "--main", "App.exe", "-o", os.path.join(tmp, "o.exe"),
                          "--spec", "{CACHE_DIR}\\{NO_SUCH_TOKEN}")
        message = text(refused.stderr)
        self.assertEqual(refused.returncode, 1, message)
        known = re.findall(r"\{([A-Z_]+)\}", message.split("the known tokens are", 1)[1])
        self.assertIn("BUILD_ID", known)
        self.assertNotIn("NO_SUCH_TOKEN", known)
        documented = re.findall(r"^\| `\{([A-Z_]+)\}` \|", self.page, re.MULTILINE)
        manual = re.findall(r"^\\fB\{([A-Z_]+)\}\\fR$", text(run("--man-page").stdout), re.MULTILINE)
        self.assertEqual(sorted(documented), sorted(known))
        self.assertEqual(sorted(manual), sorted(known))


class ReadmeDemo(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        blocks = fenced_blocks(read("README.md"))
        self.command = next(block for block in blocks if block.startswith("quarlo-pack app --main QuarloDemo.exe"))
        self.summary = blocks[blocks.index(self.command) + 1]
        self.arguments = shlex.split(self.command.replace("\\\n", " "))[1:]

    @staticmethod
    def settings(arguments):
        """{option: its value's last path component} of the options with a
        value, the output and the folder left out (their paths differ)."""
        options = {}
        for at, argument in enumerate(arguments):
            if argument.startswith("--"):
                options[argument] = os.path.basename(arguments[at + 1])
        return options

    def test_the_command_packs_as_make_demo_does(self):
        lines = read("scripts/demo.sh").splitlines()
        at = next(i for i, line in enumerate(lines) if line.startswith('"$pack" "$app"'))
        command = lines[at]
        while command.endswith("\\"):
            at += 1
            command = command[:-1] + " " + lines[at]
        demo = shlex.split(command)[1:]
        self.assertGreater(len(self.settings(demo)), 4)
        self.assertEqual(self.settings(self.arguments), self.settings(demo))

    def test_the_summary_is_what_the_command_prints(self):
        with TempDir() as tmp:
            shutil.copytree(os.path.join(REPO, "examples", "demo", "app"), os.path.join(tmp, "app"))
            shutil.copyfile(DEMO, os.path.join(tmp, "app", "QuarloDemo.exe"))
            shutil.copyfile(os.path.join(REPO, "examples", "demo", "demo.ico"), os.path.join(tmp, "demo.ico"))
            packed = run(*self.arguments, cwd=tmp)
        self.assertEqual(packed.returncode, 0, text(packed.stderr))
        self.assertEqual(self.summary, text(packed.stdout),
                         "the README's sample summary is not what packing the demo prints now")


class Links(unittest.TestCase):
    def test_every_link_leads_to_a_file_and_heading_that_exist(self):
        checked = 0
        for document in documents():
            prose = re.sub(r"^```.*?^```$", "", read(document), flags=re.MULTILINE | re.DOTALL)
            for target in re.findall(r"\]\(([^)\s]+)\)", prose):
                if re.match(r"[a-z]+:", target):
                    continue
                with self.subTest(document=document, link=target):
                    path, _, anchor = target.partition("#")
                    resolved = os.path.normpath(os.path.join(os.path.dirname(document), path)) if path else document
                    self.assertTrue(os.path.exists(os.path.join(REPO, resolved)), resolved)
                    if anchor:
                        self.assertIn(anchor, heading_anchors(read(resolved)))
                checked += 1
        self.assertGreater(checked, 30)

    def test_the_index_names_every_page_of_docs(self):
        index = read("docs/README.md")
        for document in documents()[1:]:
            if document != "docs/README.md":
                self.assertIn("](%s)" % os.path.basename(document), index)


if __name__ == "__main__":
    unittest.main()
