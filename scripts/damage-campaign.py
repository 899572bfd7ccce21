#!/usr/bin/env python3
"""Damages copies of a small hotel-shaped database file and tells what the
engine made of each: every table read, the check, one insert.

    scripts/damage-campaign.py VRDTOOL [VARIANTS] [SEED] [JOBS]

VRDTOOL is a vrdtool program (a sanitizer build finds the most). Half the
variants are of a plain file, half of one encrypted with a fixed password.
Each variant is one kind of damage at one place: random bytes, a zeroed
range or one flipped byte over the header, the cipher and lock blocks or a
page of each kind (the page header and its data), or the file cut short or
grown. Every run has 10 seconds.

Findings, counted and listed by variant (the damaged file is kept in
build/damage/ for each):
  crash      a signal, or a sanitizer report
  slow       a run over 10 seconds
  missed     check said ok while a read failed, or returned rows that
             differ from the undamaged file's
Counted apart: rows that differ in a plain file whose check said ok, when
the damage lies inside the records' bytes of a record page (a changed byte
inside a value, which a plain file cannot detect).
"""

import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

PASSWORD = "chave"
TABLES = ["QUARTOS", "HOSPEDES", "CONTAS"]
ORDER = {"QUARTOS": "NUMERO", "HOSPEDES": "CODIGO", "CONTAS": "CONTA"}
TIMEOUT = 10
PAGES_AT = 380
PAGE_HEADER = 40


def run(tool, args, timeout=TIMEOUT):
    try:
        p = subprocess.run([tool] + args, capture_output=True, timeout=timeout)
        return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")
    except subprocess.TimeoutExpired:
        return None, "", "timeout"


def sql(tool, path, password, command):
    args = ["sql", path, "-c", command]
    if password:
        args += ["--password", password]
    return run(tool, args)


def make_base(tool, path, password):
    args = ["create", path, "--page-size", "2048", "--replace"]
    if password:
        args += ["--password", password]
    code, _, err = run(tool, args, 60)
    assert code == 0, err
    rnd = random.Random(11)
    commands = [
        "CREATE TABLE QUARTOS (NUMERO INTEGER NOT NULL, TIPO VARCHAR(10), ANDAR INTEGER, OBS MEMO, "
        "PRIMARY KEY PK_QUARTOS (NUMERO), INDEX I_ANDAR (ANDAR))",
        "CREATE TABLE HOSPEDES (CODIGO AUTOINC, NOME VARCHAR(40) NOT NULL, QUARTO INTEGER, FOTO BLOB, "
        "CHEGADA DATE, PRIMARY KEY PK_HOSPEDES (CODIGO), INDEX I_NOME (NOME NOCASE))",
        "CREATE TABLE CONTAS (CONTA INTEGER NOT NULL, HOSPEDE INTEGER, VALOR FLOAT, DESCRICAO VARCHAR(30), "
        "PRIMARY KEY PK_CONTAS (CONTA), INDEX I_HOSPEDE (HOSPEDE DESC))",
    ]
    letters = lambda n: "".join(rnd.choice("abcdefghijklmnopqrstuvwxyz ") for _ in range(n))
    for n in range(1, 81):
        obs = "NULL"
        if n % 6 == 0:
            obs = "'%s'" % letters(30 + n)
        if n in (17, 48):
            obs = "'%s'" % letters(5000)
        commands.append("INSERT INTO QUARTOS (NUMERO, TIPO, ANDAR, OBS) VALUES (%d, 'Tipo %d', %d, %s)"
                        % (n, n % 4, n // 10, obs))
    for n in range(1, 121):
        foto = "NULL" if n % 5 else "'%s'" % letters(3000 if n == 60 else 80)
        commands.append("INSERT INTO HOSPEDES (NOME, QUARTO, FOTO, CHEGADA) VALUES ('Hospede %d', %d, %s, "
                        "'2026-%02d-%02d')" % (n, n % 80 + 1, foto, n % 12 + 1, n % 28 + 1))
    for n in range(1, 301):
        commands.append("INSERT INTO CONTAS (CONTA, HOSPEDE, VALOR, DESCRICAO) VALUES (%d, %d, %d.5, 'Item %d')"
                        % (n, n % 120 + 1, n, n))
    commands.append("DELETE FROM CONTAS WHERE CONTA > 100 AND CONTA < 140")
    args = ["sql", path] + (["--password", password] if password else [])
    p = subprocess.run([tool] + args, input=";\n".join(commands).encode(), capture_output=True)
    assert p.returncode == 0, p.stderr


def reads(tool, path, password):
    """Every table read in key order and in storage order, in one run (the
    first failure ends it)."""
    args = ["sql", path]
    for t in TABLES:
        args += ["-c", "SELECT * FROM %s ORDER BY %s;" % (t, ORDER[t]), "-c", "SELECT * FROM %s;" % t]
    if password:
        args += ["--password", password]
    return run(tool, args)


def page_kinds(data, page_size):
    kinds = {}
    n = (len(data) - PAGES_AT) // page_size
    for p in range(n):
        at = PAGES_AT + p * page_size
        kind = struct.unpack_from("<H", data, at + 8)[0]
        kinds.setdefault(kind, []).append(p)
    return kinds


def record_areas(tool, data, page_size):
    """The byte ranges of record pages past their occupancy bitmaps (where a
    changed byte may be a value's)."""
    areas = []
    kinds = page_kinds(data, page_size)
    for p in kinds.get(10, []):
        start = PAGES_AT + p * page_size + PAGE_HEADER
        areas.append((start, PAGES_AT + (p + 1) * page_size))
    return areas


def damage(rnd, data, page_size):
    data = bytearray(data)
    kinds = page_kinds(bytes(data), page_size)
    targets = [("header", 0, 76), ("cipher", 76, 356), ("lock", 356, 380)]
    for kind, pages in kinds.items():
        p = rnd.choice(pages)
        at = PAGES_AT + p * page_size
        targets.append(("page%d-header" % kind, at, at + PAGE_HEADER))
        targets.append(("page%d-data" % kind, at + PAGE_HEADER, at + page_size))
    how = rnd.choice(["random", "zero", "flip", "flip", "random", "cut", "grow"])
    if how == "cut":
        at = rnd.randrange(0, len(data))
        return bytes(data[:at]), "cut@%d" % at, (at, len(data))
    if how == "grow":
        extra = bytes(rnd.randrange(256) for _ in range(rnd.choice([1, 100, page_size, 3 * page_size])))
        return bytes(data) + extra, "grow+%d" % len(extra), (len(data), len(data))
    name, lo, hi = rnd.choice(targets)
    hi = min(hi, len(data))
    if how == "flip":
        at = rnd.randrange(lo, hi)
        data[at] ^= 1 << rnd.randrange(8)
        return bytes(data), "flip %s@%d" % (name, at), (at, at + 1)
    at = rnd.randrange(lo, hi)
    n = min(rnd.choice([1, 2, 4, 8, 16, 64, 512, hi - lo]), hi - at)
    fill = bytes(n) if how == "zero" else bytes(rnd.randrange(256) for _ in range(n))
    data[at:at + n] = fill
    return bytes(data), "%s %s@%d+%d" % (how, name, at, n), (at, at + n)


def bad(code, err):
    return code is None or code < 0 or code > 3 or "Sanitizer" in err or "runtime error" in err


def one(job):
    tool, base, password, reference, areas, index, seed, page_size, keep = job
    rnd = random.Random(seed)
    data, what, span = damage(rnd, base, page_size)
    work = tempfile.mkdtemp(prefix="damage")
    path = os.path.join(work, "hotel.vrd")
    try:
        with open(path, "wb") as f:
            f.write(data)
        findings = []
        check = run(tool, ["check", path] + (["--password", password] if password else []))
        got = reads(tool, path, password)
        runs = [check, got]
        insert = sql(tool, path, password,
                     "INSERT INTO HOSPEDES (NOME, QUARTO, FOTO) VALUES ('Novo', 3, '%s')" % ("x" * 4000))
        runs.append(insert)
        if any(bad(c, e) for c, _, e in runs if c is not None):
            findings.append("crash")
        if any(c is None for c, _, _ in runs):
            findings.append("slow")
        ok = check[0] == 0
        failed = got[0] != 0
        differs = not failed and got[1] != reference[1]
        undetectable = False
        if ok and (failed or differs):
            inside = any(lo <= span[0] and span[1] <= hi for lo, hi in areas)
            if not password and not failed and inside:
                undetectable = True
            else:
                findings.append("missed")
        if findings:
            os.makedirs(keep, exist_ok=True)
            shutil.copy(path, os.path.join(keep, "v%05d%s.vrd" % (index, "e" if password else "p")))
        return index, what, bool(password), findings, undetectable, check[0]
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    tool = os.path.abspath(sys.argv[1])
    variants = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    jobs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    keep = os.path.abspath("build/damage")
    shutil.rmtree(keep, ignore_errors=True)
    base_dir = tempfile.mkdtemp(prefix="damagebase")
    bases = {}
    for password in ["", PASSWORD]:
        path = os.path.join(base_dir, "base%s.vrd" % ("e" if password else "p"))
        make_base(tool, path, password)
        reference = reads(tool, path, password)
        assert reference[0] == 0, reference[2]
        data = open(path, "rb").read()
        bases[password] = (data, reference, record_areas(tool, data, 2048))
    work = []
    for i in range(variants):
        password = PASSWORD if i % 2 else ""
        data, reference, areas = bases[password]
        work.append((tool, data, password, reference, areas, i, seed * 1000003 + i, 2048, keep))
    totals = {"crash": 0, "slow": 0, "missed": 0}
    undetectable = 0
    detected = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for index, what, encrypted, findings, hidden, check_code in pool.map(one, work):
            for f in findings:
                totals[f] += 1
            undetectable += hidden
            detected += check_code == 3
            if findings:
                print("v%05d %s %s: %s" % (index, "encrypted" if encrypted else "plain", what, " ".join(findings)),
                      flush=True)
    shutil.rmtree(base_dir, ignore_errors=True)
    print("variants %d, crashes %d, over %d s %d, check ok while reads failed or differed %d, "
          "undetectable in-value changes of plain files %d, check damaged %d"
          % (variants, totals["crash"], TIMEOUT, totals["slow"], totals["missed"], undetectable, detected))
    return 1 if any(totals.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
