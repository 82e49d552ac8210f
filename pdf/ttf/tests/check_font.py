"""Checks a font subset with fontTools, a reader independent of ours.

usage: check_font.py ORIGINAL SUBSET OLD:NEW ...
Every table of the subset must load without a warning and with correct checksums; the
subset must hold exactly glyphs 0 and 1, the glyphs of the pairs and the parts of
composite glyphs among them; each pair's glyph must have the original's outline, advance
and name. Prints what is wrong and exits 1, or exits 0.
"""
import logging
import sys
import warnings

from fontTools.ttLib import TTFont


class Collect(logging.Handler):
    def __init__(self):
        super().__init__(logging.WARNING)
        self.messages = []

    def emit(self, record):
        self.messages.append(record.getMessage())


def outline(font, name):
    glyf = font["glyf"]
    coordinates, ends, flags = glyf[name].getCoordinates(glyf)
    return list(coordinates), list(ends), [f & 1 for f in flags], font["hmtx"][name][0]


def main():
    original_path, subset_path, pairs = sys.argv[1], sys.argv[2], sys.argv[3:]
    collect = Collect()
    logging.getLogger().addHandler(collect)
    warnings.simplefilter("error")
    problems = []
    original = TTFont(original_path)
    subset = TTFont(subset_path, checkChecksums=2)
    for tag in subset.keys():
        subset[tag]  # decompiles every table
    old_order, new_order = original.getGlyphOrder(), subset.getGlyphOrder()

    wanted, mapping = set(), {}
    for pair in pairs:
        old, new = (int(x) for x in pair.split(":"))
        mapping[new] = old
        wanted.add(old_order[old])
    pending = list(wanted)
    while pending:
        glyph = original["glyf"][pending.pop()]
        if glyph.isComposite():
            for part in glyph.getComponentNames(original["glyf"]):
                if part not in wanted:
                    wanted.add(part)
                    pending.append(part)
    if len(new_order) != len(wanted) + 2:
        problems.append("subset has %d glyphs, expected %d" % (len(new_order), len(wanted) + 2))
    kept = {name for name in new_order[2:]}
    if original["post"].formatType == 2.0 and kept != wanted:
        problems.append("glyph names differ: %s" % sorted(kept ^ wanted)[:10])
    for new, old in mapping.items():
        if new_order[new] != old_order[old] and original["post"].formatType == 2.0:
            problems.append("glyph %d is named %s, expected %s" % (new, new_order[new], old_order[old]))
        if outline(subset, new_order[new]) != outline(original, old_order[old]):
            problems.append("glyph %d (%s) differs from the original" % (new, old_order[old]))
    problems += ["warning: " + m for m in collect.messages]
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
