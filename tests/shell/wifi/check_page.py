#!/usr/bin/env python3
"""Reads a page on stdin and checks its markup: every tag closes in order (void tags aside), no script
or event-handler attribute is present, and every link is a local absolute path. Prints the links."""
import sys
from html.parser import HTMLParser

VOID = {"br", "img", "meta", "link", "input", "hr"}


class Checker(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.errors, self.links = [], [], []

    def handle_starttag(self, tag, attrs):
        if tag == "script":
            self.errors.append("script element")
        for name, value in attrs:
            if name.startswith("on"):
                self.errors.append("event attribute " + name)
            if name == "href":
                if not value.startswith("/") or value.startswith("//"):
                    self.errors.append("link leaves the server: " + value)
                self.links.append(value)
        if tag not in VOID:
            self.stack.append(tag)

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.stack.pop()

    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1] != tag:
            self.errors.append("unbalanced </%s> (open: %s)" % (tag, self.stack[-3:]))
        else:
            self.stack.pop()


checker = Checker()
checker.feed(sys.stdin.read())
checker.close()
if checker.stack:
    checker.errors.append("unclosed " + ",".join(checker.stack))
for link in checker.links:
    print("LINK " + link)
for error in checker.errors:
    print("ERROR " + error)
sys.exit(1 if checker.errors else 0)
