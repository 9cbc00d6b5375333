#!/usr/bin/env python3
"""Checks that the README and the manual page give the same editor set-up, and writes it out.

Usage: setup_test.py README.md strumwright-lsp.1.scd OUT_DIR EDITORS_DIR

Each set-up snippet is a fenced code block marked with its name: in the README by the line
"<!-- editor-setup: NAME -->" right above the block, in the manual page by the comment line
"; editor-setup: NAME". Every name must be in both, once, with the same text. Each snippet is then
written to OUT_DIR/NAME with the installed path of the editor files replaced by EDITORS_DIR, for
the editor tests to start the editors with exactly what a reader would put in their configuration.
Prints one "ok - ..." or "not ok - ..." line per check.
"""
import pathlib
import re
import sys

# The snippets the editor tests start the editors with.
NAMES = ["neovim-init.lua", "neovim-init.vim", "vimrc", "emacs-init.el"]
INSTALLED = "/usr/share/strumwright/editors"

README_BLOCK = re.compile(r"^<!-- editor-setup: (\S+) -->\n```[^\n]*\n(.*?)^```$", re.M | re.S)
MAN_BLOCK = re.compile(r"^; editor-setup: (\S+)\n```\n(.*?)^```$", re.M | re.S)
failed = 0


def report(ok, name, detail=""):
    global failed
    if not ok:
        failed += 1
    print(("ok" if ok else "not ok") + " - setup: " + name + ("" if ok or not detail else ": " + detail))


def snippets(path, pattern):
    found = {}
    for name, text in pattern.findall(path.read_text(encoding="utf-8")):
        found.setdefault(name, []).append(text)
    return found


readme_path, man_path, out_dir, editors_dir = map(pathlib.Path, sys.argv[1:5])
readme = snippets(readme_path, README_BLOCK)
man = snippets(man_path, MAN_BLOCK)
report(sorted(readme) == sorted(NAMES), "the README marks the snippets " + ", ".join(NAMES), repr(sorted(readme)))
report(sorted(man) == sorted(NAMES), "the manual page marks the snippets " + ", ".join(NAMES), repr(sorted(man)))
out_dir.mkdir(parents=True, exist_ok=True)
for name in NAMES:
    in_readme, in_man = readme.get(name, []), man.get(name, [])
    report(len(in_readme) == 1 and len(in_man) == 1, f"{name}: once in each", f"{len(in_readme)} and {len(in_man)}")
    if in_readme and in_man:
        report(in_readme[0] == in_man[0], f"{name}: the same in the README and the manual page",
               f"README {in_readme[0]!r}, manual page {in_man[0]!r}")
        report(INSTALLED in in_readme[0], f"{name}: names the installed folder")
        (out_dir / name).write_text(in_readme[0].replace(INSTALLED, str(editors_dir)), encoding="utf-8")

sys.exit(1 if failed else 0)
