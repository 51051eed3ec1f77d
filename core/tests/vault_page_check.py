# Parses note pages with html5lib as a browser would. For each page file given, prints "ok" or the
# parse errors; with --hostile, misnesting complaints are allowed. Any script element, "on"
# attribute or address with a scheme that could run script or read files fails the page.
import sys
import html5lib

MISNESTING = {"unexpected-end-tag", "end-tag-too-early", "adoption-agency-1.3", "adoption-agency-1.2",
              "unexpected-start-tag-implies-end-tag", "expected-one-end-tag-but-got-another",
              "unexpected-end-tag-before-html", "end-tag-too-early-named", "unexpected-cell-end-tag",
              "unexpected-start-tag", "unexpected-character-in-table", "unexpected-start-tag-implies-table-voodoo",
              "unexpected-end-tag-implies-table-voodoo", "eof-in-table", "expected-closing-tag-but-got-eof"}
SAFE = ("http:", "https:", "mailto:", "obsidian:", "vovadavare:", "zadoririv:", "data:image/")

hostile = "--hostile" in sys.argv
for name in [a for a in sys.argv[1:] if not a.startswith("--")]:
    parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("etree"), namespaceHTMLElements=False)
    tree = parser.parse(open(name, "rb").read().decode("utf-8"))
    problems = [error for _, error, _ in parser.errors if not (hostile and error in MISNESTING)]
    for element in tree.iter():
        tag = element.tag if isinstance(element.tag, str) else ""
        if tag.split("}")[-1] == "script":
            problems.append("script element")
        for key, value in element.attrib.items():
            if key.lower().startswith("on"):
                problems.append("attribute " + key)
            if key in ("href", "src"):
                address = "".join(c for c in value.lstrip("\x00\x01\x02\x03\x04\x05\x06\x07\x08 ") if c not in "\t\n\r")
                scheme = address.split(":", 1)[0].lower() + ":" if ":" in address else ""
                if scheme and not address.lower().startswith(SAFE) and scheme.strip(":").replace("+", "").replace("-", "").replace(".", "").isalnum() and "/" not in scheme:
                    problems.append("address " + value)
    print(name.rsplit("/", 1)[-1], "ok" if not problems else sorted(set(problems)))
