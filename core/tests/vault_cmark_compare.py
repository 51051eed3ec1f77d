# Compares our note blocks with cmark-gfm on Markdown both read alike: for each pair of files
# (ours, the Markdown) prints "same" or where the element names or the text part.
import subprocess
import sys
from html.parser import HTMLParser


class Shape(HTMLParser):
    def __init__(self):
        super().__init__()
        self.tags, self.text = [], []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)

    def handle_data(self, data):
        self.text.append(data)


def shape(html):
    parser = Shape()
    parser.feed(html)
    # Line breaks between elements are layout, not text.
    return parser.tags, "".join("".join(parser.text).split())


args = sys.argv[1:]
for ours, markdown in zip(args[0::2], args[1::2]):
    theirs = subprocess.run(["cmark-gfm", "--hardbreaks", "-e", "table", "-e", "strikethrough", "-e", "tasklist",
                             markdown], capture_output=True, text=True).stdout
    a, b = shape(open(ours, encoding="utf-8").read()), shape(theirs)
    print(markdown.rsplit("/", 1)[-1], "same" if a == b else f"differ: {a} / {b}")
