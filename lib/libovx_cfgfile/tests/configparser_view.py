#!/usr/bin/env python3
"""Prints what Python's configparser reads from configuration files.

Usage: configparser_view.py [--read] COMMENT_CHAR FILE...

configparser is set up as close to the loader's format as it goes: '=' as
the only delimiter, the comment character for whole-line and inline
comments, names kept as written, no interpolation and no default section.
For each file it prints "F", then "S <name>" per section and
"E <name> <value>" per entry in file order, every text hex-encoded
(Latin-1, so any byte passes), or "X <error class>" when configparser
refuses the file.

With --read the files are read by configparser's own read(), which opens
them as Python opens text files: "\n", "\r\n" and a lone "\r" all end a
line. Without it only "\n" does.
"""
import configparser
import sys


def hexed(text):
    return text.encode("latin-1").hex()


def view(path, comment, own_read):
    parser = configparser.RawConfigParser(
        delimiters=("=",),
        comment_prefixes=(comment,),
        inline_comment_prefixes=(comment,),
        strict=False,
        empty_lines_in_values=False,
        default_section="\x00no default section",
        interpolation=None,
    )
    parser.optionxform = str
    try:
        if own_read:
            if not parser.read(path, encoding="latin-1"):
                print("X", "Unreadable")
                return
        else:
            with open(path, encoding="latin-1", newline="\n") as f:
                parser.read_file(f)
    except configparser.Error as e:
        print("X", type(e).__name__)
        return
    for section in parser.sections():
        print("S", hexed(section))
        for name, value in parser.items(section, raw=True):
            print("E", hexed(name), hexed(value))


def main():
    args = sys.argv[1:]
    own_read = args[:1] == ["--read"]
    if own_read:
        args = args[1:]
    comment = args[0]
    for path in args[1:]:
        print("F")
        view(path, comment, own_read)


if __name__ == "__main__":
    main()
