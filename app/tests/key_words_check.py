#!/usr/bin/python3
"""No text the user reads names a key with a mac glyph or speaks of the mac's own places.

Every string literal of the application's sources is read. One that holds ⌘ ⌥ ⇧ or ⌃ must reach
the screen through the one key-glyph function: it stands inside a call of that function or of one
that hands its text to it (`ROUTED`), or in a function or table whose text those hand on. The words
Finder, Keychain and "this Mac" may stand in no literal at all. The file of the key-glyph function
keeps the glyphs its table reads and its stored shortcut labels are written in.

Run with no arguments it checks app/; it first checks itself on small fixtures, so a rule that
stops seeing a glyph put back in a tooltip fails here too."""
import os
import re
import sys

GLYPHS = "⌘⌥⇧⌃"
MAC_WORDS = re.compile(r"\bFinder\b|\bKeychain\b|\bthis Mac\b")
# Calls, tables and functions whose text reaches the screen through the key-glyph function.
ROUTED = {
    "keyGlyphs",      # the function itself
    "glyphs",         # the local wrappers of it
    "shown",
    "showHint",       # the hint line shows its text through it
    "onHint",         # the canvas's hints go to the hint line
    "hint",
    "titled",         # the panel menu's shortcut column
    "cheatSections",  # the cheat sheet's rows are read through it before they are drawn
    "CheatRow",
    "toolSection",
    "controlHelp",    # the view controls' tooltips
    "schoolSlots",    # the case's tooltips
    "pixelGroups",
    "openKeyDetail",  # the settings' open-key line
}
GLYPH_FILE = "keys/OpenKey.cpp"


def literals(code):
    """(position, text) of each string literal, and the code with comments, literals and
    preprocessor lines blanked to spaces (literals keep their quotes)."""
    out = []
    blank = list(code)
    i, n = 0, len(code)
    line_start = True

    def blank_to_line_end(start):
        end = code.find("\n", start)
        end = n if end < 0 else end
        for k in range(start, end):
            blank[k] = " "
        return end

    while i < n:
        c = code[i]
        if line_start and c == "#":
            i = blank_to_line_end(i)
            continue
        if c == "\n":
            line_start = True
            i += 1
            continue
        if not c.isspace():
            line_start = False
        if code.startswith("//", i):
            i = blank_to_line_end(i)
            continue
        if code.startswith("/*", i):
            j = code.find("*/", i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                if blank[k] != "\n":
                    blank[k] = " "
            i = j
            continue
        raw = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', code[i:i + 24])
        if raw and (i == 0 or not (code[i - 1].isalnum() or code[i - 1] == "_")):
            end = code.find(")" + raw.group(1) + '"', i)
            end = n if end < 0 else end + len(raw.group(1)) + 2
            out.append((i, code[i + raw.end():end - len(raw.group(1)) - 2]))
            for k in range(i + 1, end - 1):
                if blank[k] != "\n":
                    blank[k] = " "
            i = end
            continue
        if c == "'" and not (i > 0 and (code[i - 1].isalnum())):
            j = i + 1
            while j < n and code[j] != "'":
                j += 2 if code[j] == "\\" else 1
            for k in range(i, min(j + 1, n)):
                blank[k] = " "
            i = j + 1
            continue
        if c == '"':
            j = i + 1
            while j < n and code[j] != '"':
                j += 2 if code[j] == "\\" else 1
            out.append((i, code[i + 1:j]))
            for k in range(i + 1, min(j, n)):
                blank[k] = " "
            i = j + 1
            continue
        i += 1
    return out, "".join(blank)


IDENT = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")


def word_before(code, at):
    """The identifier ending just before `at`, spaces and a template's <…> skipped."""
    j = at - 1
    while j >= 0 and code[j].isspace():
        j -= 1
    if j >= 0 and code[j] == ">":
        depth = 0
        while j >= 0:
            if code[j] == ">":
                depth += 1
            elif code[j] == "<":
                depth -= 1
                if depth == 0:
                    j -= 1
                    break
            j -= 1
    end = j + 1
    while j >= 0 and (code[j].isalnum() or code[j] == "_"):
        j -= 1
    return code[j + 1:end], j


def contexts(code):
    """For each position in `code` (comments and literals blanked), the names of what encloses it:
    the callee of each open parenthesis, the type of each braced initialiser, the function of each
    body, the declaration of each table."""
    stack = []
    last_call = ""
    marks = []  # (position, names) at each change
    for i, c in enumerate(code):
        if c in "([{":
            name, before = word_before(code, i)
            names = {name} if name else set()
            if c == "{":
                j = before if name else i - 1
                while j >= 0 and code[j].isspace():
                    j -= 1
                tail = code[max(0, j - 40):j + 1]
                if code[j:j + 1] == "=":
                    # A table: the words of its declaration.
                    k = j - 1
                    while k >= 0 and code[k] not in ";{}":
                        k -= 1
                    names |= set(IDENT.findall(code[k + 1:j]))
                elif re.search(r"\)\s*(const|override|noexcept|->\s*[\w:<>]+)?\s*$", tail) and not name:
                    names.add(last_call)
            stack.append((c, names))
            marks.append((i, [n for _, ns in stack for n in ns]))
        elif c in ")]}":
            if stack:
                opened, names = stack.pop()
                if c == ")" and opened == "(":
                    last_call = next(iter(names)) if names else ""
            marks.append((i, [n for _, ns in stack for n in ns]))
    return marks


def names_at(marks, at):
    lo, hi = 0, len(marks)
    while lo < hi:
        mid = (lo + hi) // 2
        if marks[mid][0] <= at:
            lo = mid + 1
        else:
            hi = mid
    return marks[lo - 1][1] if lo else []


ASSIGNED = re.compile(r"([A-Za-z_][A-Za-z_0-9]*)\s*\+?=(?!=)")


def routed_later(blanked, at, marks):
    """Whether a literal assigned to a variable reaches a routed call that names the variable."""
    start = max(blanked.rfind(";", 0, at), blanked.rfind("{", 0, at), blanked.rfind("}", 0, at))
    assigned = list(ASSIGNED.finditer(blanked, start + 1, at))
    if not assigned:
        return False
    name = assigned[-1].group(1)
    for call in re.finditer(r"\b(" + "|".join(sorted(ROUTED)) + r")\s*\(", blanked[at:at + 4000]):
        args = blanked[at + call.end():at + call.end() + 400].split(";")[0]
        if re.search(r"\b" + name + r"\b", args):
            return True
    return False


def faults(path, code):
    found = []
    lits, blanked = literals(code)
    marks = None
    glyph_file = path.replace(os.sep, "/").endswith(GLYPH_FILE)
    for at, text in lits:
        line = code.count("\n", 0, at) + 1
        if MAC_WORDS.search(text):
            found.append(f"{path}:{line}: a mac word: \"{text}\"")
        if glyph_file or not any(g in text for g in GLYPHS):
            continue
        if marks is None:
            marks = contexts(blanked)
        if not ROUTED.intersection(names_at(marks, at)) and not routed_later(blanked, at, marks):
            found.append(f"{path}:{line}: a key glyph not read through the key-glyph function: \"{text}\"")
    return found


def check_fixtures():
    cases = [
        ('button->setToolTip("Copy the link (⇧⌘C)");', True),
        ('auto* b = button(QStringLiteral("−"), QStringLiteral("Zoom out (⌘−)"), [this] { f(); });', True),
        ('void f() { label->setText("Stored in your Keychain."); }', True),
        ('void f() { show("Show in Finder"); }', True),
        ('void f() { line("on this Mac"); }', True),
        ('void f() { showHint("Cleared · ⌘Z brings it back"); }', False),
        ('void f() { if (onHint) onHint(std::string("a") + "b · ⌘Z"); }', False),
        ('auto s = QString::fromStdString(shell::keyGlyphs("Search · ⌘K"));', False),
        ('const std::vector<CheatRow> kRows = {{"⌘+ ⌘−", "Text size"}};', False),
        ('std::string controlHelp(int c) { switch (c) { case 1: return "Zoom in · ⌘+"; } return {}; }', False),
        ('// ⌘ in a comment\nvoid f() { g(); } /* ⌘ Finder */', False),
        ('#include "app/look/Keychain.h"\n', False),
        ('void f() { std::string tail = " · ⇧⌘V words"; if (onHint) onHint("Fetching" + tail); }', False),
        ('void f() { std::string tail = " · ⇧⌘V words"; label->setToolTip(tail); }', True),
    ]
    wrong = []
    for code, faulty in cases:
        if bool(faults("fixture.cpp", code)) != faulty:
            wrong.append(("missed: " if faulty else "wrongly flagged: ") + code)
    return wrong


def main():
    wrong = check_fixtures()
    if wrong:
        print("the check misreads its fixtures:\n  " + "\n  ".join(wrong))
        return 1
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    root = os.path.normpath(root)
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d != "tests")
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                found += faults(os.path.relpath(path, root), f.read())
    if found:
        print("\n".join(found))
        return 1
    print("no mac key glyphs or words outside the key-glyph function")
    return 0


if __name__ == "__main__":
    sys.exit(main())
