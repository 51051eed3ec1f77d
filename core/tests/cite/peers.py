#!/usr/bin/python3
# Prints, as JSON, what the Python peers make of BibTeX text, names and LaTeX values, for the
# citation tests to compare with: "entries FILE", "people FILE" (each entry's people by role, as
# pybtex splits them), "names" and "latex" (one input per stdin line).
import json
import sys


def entries(path):
    import bibtexparser
    from bibtexparser.bparser import BibTexParser
    parser = BibTexParser(common_strings=True)
    parser.ignore_nonstandard_types = False
    with open(path, encoding="utf-8") as f:
        db = bibtexparser.load(f, parser=parser)
    return db.entries


def names(lines):
    from pybtex.database import Person
    out = []
    for line in lines:
        p = Person(line)
        out.append({"first": p.first_names + p.middle_names, "von": p.prelast_names, "last": p.last_names,
                    "jr": p.lineage_names})
    return out


def people(path):
    from pybtex.database import parse_file
    out = {}
    for key, entry in parse_file(path, bib_format="bibtex").entries.items():
        out[key] = {role: [" ".join(p.first_names + p.middle_names + p.prelast_names + p.last_names
                                    + p.lineage_names) for p in persons]
                    for role, persons in entry.persons.items()}
    return out


def latex(lines):
    from pylatexenc.latex2text import LatexNodes2Text
    convert = LatexNodes2Text()
    return [convert.latex_to_text(line) for line in lines]


mode = sys.argv[1]
if mode == "entries":
    result = entries(sys.argv[2])
elif mode == "people":
    result = people(sys.argv[2])
else:
    lines = [line.rstrip("\n") for line in sys.stdin]
    result = names(lines) if mode == "names" else latex(lines)
json.dump(result, sys.stdout, ensure_ascii=False)
