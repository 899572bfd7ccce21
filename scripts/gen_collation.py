#!/usr/bin/env python3
"""Writes platform/rtl/collation_table.inc: the frozen collation and case
tables of the Basic Multilingual Plane (rules: platform/rtl/collation.h).

The committed table is the authority, not this script: stored index keys
depend on it, so it must never change for a character that it already
orders. The script only documents how the table was derived (from the
character data of Python's unicodedata, Unicode 14.0) and may be used to
check that a regenerated table is byte-identical.

    python3 scripts/gen_collation.py > platform/rtl/collation_table.inc
"""
import sys
import unicodedata as ud

BMP = range(0x10000)

# Symbols of ASCII in the order of the Windows string sort; every other
# symbol, punctuation mark and space follows them in code order.
ASCII_SYMBOLS = "'- !\"#$%&()*,./:;?@[\\]^_`{|}~+<=>"

# Combining marks in the order their accented letters follow the base
# letter (Portuguese first: a, á, à, â, ã, ä); the remaining combining
# diacritics follow in code order.
MARK_ORDER = [0x0301, 0x0300, 0x0302, 0x0303, 0x0308, 0x030A, 0x0327, 0x030C,
              0x0306, 0x0304, 0x0307, 0x030B, 0x0328]
STROKE, HOOK = "stroke", "hook"  # letters drawn with a bar or hook
DIACRITIC_BLOCKS = [(0x0300, 0x0370), (0x1AB0, 0x1B00), (0x1DC0, 0x1E00),
                    (0x20D0, 0x2100), (0xFE20, 0xFE30)]

# Tertiary variants (bits 1..7 of the tertiary weight; bit 0 is upper case).
TAGS = ["", "<font>", "<noBreak>", "<initial>", "<medial>", "<final>",
        "<isolated>", "<circle>", "<super>", "<sub>", "<vertical>", "<wide>",
        "<narrow>", "<small>", "<square>", "<fraction>", "<compat>"]
V_LIGATURE, V_DOTLESS, V_FINAL_SIGMA = 17, 18, 19

# Letters without a decomposition that still belong beside a base letter.
MANUAL = {
    0x00DF: ("ss", V_LIGATURE, None), 0x00E6: ("ae", V_LIGATURE, None),
    0x0153: ("oe", V_LIGATURE, None), 0x00F8: ("o", 0, STROKE),
    0x0111: ("d", 0, STROKE), 0x00F0: ("d", 0, HOOK), 0x0142: ("l", 0, STROKE),
    0x0127: ("h", 0, STROKE), 0x0167: ("t", 0, STROKE), 0x0180: ("b", 0, STROKE),
    0x0131: ("i", V_DOTLESS, None), 0x0192: ("f", 0, HOOK),
    0x03C2: ("\u03C3", V_FINAL_SIGMA, None),
}


def is_mark(cp):
    return ud.category(chr(cp)) == "Mn" and any(a <= cp < b for a, b in DIACRITIC_BLOCKS)


mark_rank = {}
for cp in MARK_ORDER:
    mark_rank[cp] = len(mark_rank) + 1
for name in (STROKE, HOOK):
    mark_rank[name] = len(mark_rank) + 1
for cp in BMP:
    if is_mark(cp) and cp not in mark_rank:
        mark_rank[cp] = len(mark_rank) + 1
assert len(mark_rank) < 512


def lower_of(cp):
    c = chr(cp)
    lo = c.lower()
    if ud.category(c) in ("Lu", "Lt") and len(lo) == 1 and lo != c and lo.upper() == c:
        return ord(lo)
    return None


# Groups of primary weights, in sort order.
G_CONTROL, G_SYMBOL, G_DIGIT, G_LATIN, G_OTHER = range(5)


def base_class(cp):
    """Group and key of a character that has its own primary weight, or None."""
    c = chr(cp)
    cat = ud.category(c)
    if cp in MANUAL or lower_of(cp) is not None or is_mark(cp):
        return None
    if 0xAC00 <= cp <= 0xD7A3:  # Hangul syllables: code order, not jamo
        return (G_OTHER, cp)
    if ud.decomposition(c):
        return None
    if cat == "Cc":
        return (G_CONTROL, cp)
    if c in ASCII_SYMBOLS:
        return (G_SYMBOL, ASCII_SYMBOLS.index(c))
    if cat[0] in "ZPS" or cat in ("No", "Cf") or (cat == "Lm" and 0x02B0 <= cp < 0x0300):
        return (G_SYMBOL, 1000 + cp)
    if cat == "Nd":
        return (G_DIGIT, cp if cp > 0x7F else -1000 + cp)
    if cat[0] == "L" and ud.name(c, "").startswith("LATIN"):
        return (G_LATIN, cp if cp > 0x7F else -1000 + cp)
    return (G_OTHER, cp)


bases = sorted((base_class(cp), cp) for cp in BMP if base_class(cp) is not None)
primary = {}
for n, (_, cp) in enumerate(bases):
    primary[cp] = n + 1
assert len(primary) < 0xFFFF


def element(p, marks, t):
    return [p, list(marks), t]


def elements_of_text(text, variant):
    out = []
    for ch in text:
        cp = ord(ch)
        if cp > 0xFFFF:
            return None
        if is_mark(cp) and out and len(out[-1][1]) < 3:
            out[-1][1].append(mark_rank[cp])
            continue
        sub = weights(cp)
        if sub is None:
            return None
        for p, m, t in sub:
            out.append(element(p, m, t | (variant << 1)))
    return out


memo = {}


def weights(cp):
    if cp in memo:
        return memo[cp]
    c = chr(cp)
    res = None
    if cp in primary:
        res = [element(primary[cp], [], 0)]
    elif is_mark(cp):
        res = [element(0, [mark_rank[cp]], 0)]
    elif cp in MANUAL:
        text, variant, mark = MANUAL[cp]
        res = elements_of_text(text, variant)
        if mark:
            res[-1][1].append(mark_rank[mark])
    elif lower_of(cp) is not None:
        low = weights(lower_of(cp))
        res = None if low is None else [element(p, m, t | 1) for p, m, t in low]
    else:
        dec = ud.decomposition(c)
        tag = dec.split()[0] if dec.startswith("<") else ""
        text = ud.normalize("NFD" if not tag else "NFKD", c)
        res = elements_of_text(text, TAGS.index(tag) if tag in TAGS else 16)
        if res is not None and (len(res) > 4 or any(p == 0 for p, _, _ in res[1:])):
            res = None
    memo[cp] = res
    return res


# Characters whose decomposition did not fit get a primary of their own at
# the end of the other group, in code order.
extra = [cp for cp in BMP if weights(cp) is None]
for cp in extra:
    primary[cp] = len(primary) + 1
    memo[cp] = [element(primary[cp], [], 0)]
assert len(primary) < 0xFFFF


def secondary(marks):
    s = 0
    for i, r in enumerate(marks[:3]):
        s |= r << (9 * (2 - i))
    return s


def packed(e):
    p, m, t = e
    return p | (t << 16) | (secondary(m) << 24)


single = {}
expansions = []
for cp in BMP:
    w = weights(cp)
    if len(w) == 1:
        single[cp] = packed(w[0])
    else:
        expansions.append((cp, [packed(e) for e in w]))

# Runs of code points whose weights differ only by a primary step of 0 or 1.
runs = []
for cp in BMP:
    if cp not in single:
        continue
    v = single[cp]
    if runs:
        first, count, v0, step = runs[-1]
        if first + count == cp:
            if count == 1 and (v - v0) in (0, 1):
                runs[-1] = (first, 2, v0, v - v0)
                continue
            if count > 1 and v == v0 + step * count:
                runs[-1] = (first, count + 1, v0, step)
                continue
    runs.append((cp, 1, v, 0))


def case_runs(mapping):
    pairs = sorted(mapping.items())
    out = []
    for cp, to in pairs:
        d = to - cp
        if out:
            first, last, stride, delta = out[-1]
            if delta == d and (cp - last == stride or (first == last and cp - last in (1, 2))):
                out[-1] = (first, cp, cp - last, delta)
                continue
        out.append((cp, cp, 1, d))
    return out


upper, lower = {}, {}
for cp in BMP:
    if 0xD800 <= cp < 0xE000:
        continue
    c = chr(cp)
    up, lo = c.upper(), c.lower()
    # Simple (one-unit) mappings only: a buffer keeps its length.
    if len(up) == 1 and up != c and ord(up) < 0x10000 and ud.category(c) == "Ll":
        upper[cp] = ord(up)
    if len(lo) == 1 and lo != c and ord(lo) < 0x10000 and ud.category(c) in ("Lu", "Lt"):
        lower[cp] = ord(lo)
lower[0x0130] = 0x0069  # İ: its one-unit lower case is the plain i
# Letters without a case category that still pair (the Roman numerals,
# the circled letters) map by their one-unit mapping too.
for cp in BMP:
    if 0xD800 <= cp < 0xE000:
        continue
    c = chr(cp)
    if ud.category(c) in ("Nl", "So"):
        if len(c.upper()) == 1 and c.upper() != c:
            upper[cp] = ord(c.upper())
        if len(c.lower()) == 1 and c.lower() != c:
            lower[cp] = ord(c.lower())

w = sys.stdout.write
w("// Generated once by scripts/gen_collation.py; frozen (see collation.h).\n")
w("// Never edit or regenerate entries of characters already ordered here:\n")
w("// stored index keys depend on them.\n\n")
w("// {first code unit, count, packed weights of the first, primary step}\n")
w("constexpr CollationRun kCollationRuns[] = {\n")
for first, count, v, step in runs:
    w(f"    {{0x{first:04X}, {count}, 0x{v:013X}ull, {step}}},\n")
w("};\n\n")
w("// {code unit, element count, packed weights of each element}\n")
w("constexpr CollationExpansion kCollationExpansions[] = {\n")
for cp, es in expansions:
    body = ", ".join(f"0x{e:013X}ull" for e in es)
    w(f"    {{0x{cp:04X}, {len(es)}, {{{body}}}}},\n")
w("};\n\n")
for name, mapping in (("kUpperCaseRuns", upper), ("kLowerCaseRuns", lower)):
    w("// {first, last, stride, delta}: every stride-th unit from first to last maps to unit + delta\n")
    w(f"constexpr CaseRun {name}[] = {{\n")
    for first, last, stride, delta in case_runs(mapping):
        w(f"    {{0x{first:04X}, 0x{last:04X}, {stride}, {delta}}},\n")
    w("};\n\n")
