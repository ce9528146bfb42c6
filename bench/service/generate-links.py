#!/usr/bin/env python3
"""Writes COUNT links as JSON Lines for `brenvik-shortd import`, the same for a given
seed every time.

The alias of link i is a function of i alone (random-aliases.lua computes it the
same way), so a load generator can pick any of the links at random without
holding a list of millions of aliases: i times an odd constant prime to 62,
modulo 62^6, written as six characters of the generated aliases' alphabet.
Long addresses vary in length and words, drawn from a generator seeded with SEED.

The last line is the closing line an export ends with ({"links":COUNT}).

usage: generate-links.py COUNT [SEED] > links.jsonl
"""
import random
import sys

ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
SPACE = 62 ** 6
# Odd and not a multiple of 31, so i -> i * STRIDE mod 62^6 is one-to-one; small
# enough that i * STRIDE stays exact in a double (LuaJIT's numbers) below 2^53.
STRIDE = 387420489
RESERVED = {"create", "static", "assets", "export", "import"}
WORDS = ("news", "article", "product", "search", "video", "docs", "blog", "shop",
         "event", "report", "profile", "photos", "release", "guide", "item")


def alias_of(index):
    value = index * STRIDE % SPACE
    letters = []
    for _ in range(6):
        value, digit = divmod(value, 62)
        letters.append(ALPHABET[digit])
    return "".join(reversed(letters))


def main():
    count = int(sys.argv[1])
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 20261212
    if count > 2 ** 53 // STRIDE:
        sys.exit("generate-links: at most %d links" % (2 ** 53 // STRIDE))
    draw = random.Random(seed)
    created = 1767225600  # 2026-01-01
    out = sys.stdout
    chunk = []
    for index in range(count):
        alias = alias_of(index)
        if alias in RESERVED:
            sys.exit("generate-links: link %d would take the reserved alias %s" % (index, alias))
        word = WORDS[draw.randrange(len(WORDS))]
        tail = "%x" % draw.getrandbits(draw.randrange(24, 96))
        chunk.append('{"alias":"%s","longurl":"https://www.example.com/%s/%d/%s?ref=bench",'
                     '"generated":true,"created":%d,"visits":0}\n'
                     % (alias, word, index, tail, created + index // 100))
        if len(chunk) == 10000:
            out.write("".join(chunk))
            chunk.clear()
    out.write("".join(chunk))
    out.write('{"links":%d}\n' % count)


if __name__ == "__main__":
    main()
