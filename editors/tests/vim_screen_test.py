#!/usr/bin/env python3
"""Opens a song in Vim inside tmux, as a user with the README's ~/.vimrc would, and reads the colours
off the screen.

Usage: vim_screen_test.py VIMRC SONG

VIMRC becomes ~/.vimrc of an empty home folder; SONG is editors/tests/songs/error.cho. The screen is
read with its colour escapes (tmux capture-pane -e), so the check is what a person sees: directive
names, values, chords and comment lines in a colour, lyrics in the terminal's own.
Prints one "ok - ..." or "not ok - ..." line per check.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

failed = 0


def report(ok, name, detail=""):
    global failed
    if not ok:
        failed += 1
    print(("ok" if ok else "not ok") + " - vim screen: " + name + ("" if ok or not detail else ": " + detail))


SGR = re.compile(r"\x1b\[([0-9;]*)m")


def foregrounds(line):
    """The visible characters of a captured line, each with its foreground colour (None: default)."""
    cells = []
    colour = None
    pos = 0
    for match in SGR.finditer(line + "\x1b[m"):
        cells.extend((ch, colour) for ch in line[pos:match.start()])
        pos = match.end()
        params = [int(p) if p else 0 for p in match.group(1).split(";")]
        i = 0
        while i < len(params):
            p = params[i]
            if p in (0, 39):
                colour = None
            elif 30 <= p <= 37 or 90 <= p <= 97:
                colour = str(p)
            elif p == 38 and i + 1 < len(params):
                width = 3 if params[i + 1] == 5 else 5
                colour = ";".join(map(str, params[i:i + width]))
                i += width - 1
            i += 1
    return cells


def colour_of(cells, text):
    """The colours of the characters of the first `text` on the line (a set)."""
    chars = "".join(ch for ch, _ in cells)
    at = chars.find(text)
    if at < 0:
        return {"<missing>"}
    return {colour for _, colour in cells[at:at + len(text)]}


vimrc, song = map(pathlib.Path, sys.argv[1:3])
home = pathlib.Path(tempfile.mkdtemp())
socket = f"strumwright-test-{os.getpid()}"
tmux = ["tmux", "-L", socket, "-f", "/dev/null"]
try:
    shutil.copy(vimrc, home / ".vimrc")
    env = {k: v for k, v in os.environ.items() if not k.startswith(("VIM", "MYVIMRC", "TMUX"))}
    env["HOME"] = str(home)
    subprocess.run(tmux + ["new-session", "-d", "-x", "100", "-y", "20",
                           f"vim -i NONE -n {song}"], env=env, check=True)
    screen = ""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        screen = subprocess.run(tmux + ["capture-pane", "-p", "-e"], capture_output=True, text=True).stdout
        if "[Am]Hello" in SGR.sub("", screen) and "error.cho" in SGR.sub("", screen):
            break
        time.sleep(0.05)
    lines = screen.split("\n")
    plain = [SGR.sub("", line) for line in lines]
    report(len(plain) > 3 and plain[0].startswith("{t: Test Song}"), "Vim shows the song", repr(plain[:4]))
    if len(lines) > 3:
        title, comment, lyrics = foregrounds(lines[0]), foregrounds(lines[1]), foregrounds(lines[2])
        plain_text = colour_of(lyrics, "Hello")
        report(plain_text == {None}, "lyrics in the terminal's colour", repr(plain_text))
        for what, cells, text in [("directive name", title, "t"), ("directive value", title, "Test Song"),
                                  ("chord", lyrics, "Am"), ("comment line", comment, "# a comment")]:
            colours = colour_of(cells, text)
            report(len(colours) == 1 and None not in colours and "<missing>" not in colours,
                   f"{what} in a colour", repr(colours))
        distinct = {frozenset(colour_of(title, "t")), frozenset(colour_of(lyrics, "Am")),
                    frozenset(colour_of(comment, "# a comment"))}
        report(len(distinct) == 3, "directive names, chords and comments in different colours")
finally:
    subprocess.run(tmux + ["kill-server"], capture_output=True)
    shutil.rmtree(home, ignore_errors=True)

sys.exit(1 if failed else 0)
