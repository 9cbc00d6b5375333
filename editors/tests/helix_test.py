#!/usr/bin/env python3
"""Checks editors/helix/languages.toml: valid TOML with the entries Helix needs.

Helix is not in Debian 12, so the file is not tried in Helix itself. The file extensions are also
checked against those of VS Code and Vim (the Emacs test checks Emacs's), so that all of them open
the same songs.
Prints one "ok - ..." or "not ok - ..." line per check.
"""
import json
import pathlib
import re
import sys
import tomllib

EXTENSIONS = {"cho", "chordpro", "chopro", "crd"}
failed = 0


def report(ok, name, detail=""):
    global failed
    if not ok:
        failed += 1
    print(("ok" if ok else "not ok") + " - helix: " + name + ("" if ok or not detail else ": " + detail))


path = pathlib.Path(sys.argv[1])
editors = path.parent.parent
try:
    config = tomllib.loads(path.read_text(encoding="utf-8"))
except (OSError, tomllib.TOMLDecodeError) as error:
    report(False, "languages.toml is valid TOML", str(error))
    sys.exit(1)
report(True, "languages.toml is valid TOML")

server = config.get("language-server", {}).get("strumwright", {})
report(server.get("command") == "strumwright-lsp", "server command", repr(server.get("command")))
report(server.get("args") == ["--stdio"], "server arguments", repr(server.get("args")))
report(server.get("config") == {"extendedFeatures": True}, "initialization options ask for the extended features",
       repr(server.get("config")))

languages = [entry for entry in config.get("language", []) if entry.get("name") == "chordpro"]
report(len(languages) == 1, "one chordpro language entry", repr(config.get("language")))
language = languages[0] if languages else {}
report(set(language.get("file-types", [])) == EXTENSIONS, "file types", repr(language.get("file-types")))
report(language.get("scope") == "source.chordpro", "scope", repr(language.get("scope")))
report(language.get("comment-token") == "#", "comment token", repr(language.get("comment-token")))
report(language.get("language-servers") == ["strumwright"], "language server used", repr(language.get("language-servers")))

# The same extensions everywhere.
package = json.loads((editors / "vscode" / "package.json").read_text(encoding="utf-8"))
vscode = {ext.lstrip(".") for lang in package["contributes"]["languages"] for ext in lang["extensions"]}
report(vscode == EXTENSIONS, "VS Code opens the same extensions", repr(vscode))
ftdetect = (editors / "vim" / "ftdetect" / "chordpro.vim").read_text(encoding="utf-8")
vim = set(re.findall(r"\*\.(\w+)", ftdetect))
report(vim == EXTENSIONS, "Vim detects the same extensions", repr(vim))

sys.exit(1 if failed else 0)
