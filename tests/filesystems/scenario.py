#!/usr/bin/python3
"""Runs the real tools on one file system, as its users would, and checks
what is on the disk after. Prints one line per case; exits 1 if a check
fails.

usage: scenario.py cases FOLDER SONABIND SONADUMP [--label LABEL]
       scenario.py mtools IMAGE FOLDER SONABIND [--label LABEL]
       scenario.py failed-commit FOLDER SONABIND SONADUMP [--label LABEL]
       scenario.py full FOLDER SONABIND [--label LABEL] [--reason REASON]
       scenario.py read-only-before FOLDER SONABIND
       scenario.py read-only FOLDER SONABIND [--label LABEL]

cases, in FOLDER, an empty folder on the file system under test:
- pack: a list of clips in folders of mixed case; the bank must hold the
  clips' first 50,000 bytes, as read here from the files, and nothing may
  be left beside it; a second run replaces the bank and keeps its mode
  where the file system has modes;
- code pages: lists saved in DOS's 437 and 850, Windows' 1252 and UTF-8
  name the same clips, named in UTF-8 on the disk; each packs the bank;
- mistakes: a good bank, two typos in a row, an empty list and a WAV file
  named as the list: MORSE.BAK keeps the good bank throughout, and the WAV
  file is refused, the bank as it was;
- extract: sonadump -x of clips whose names end alike in every way a disk
  may fold them (case, the Unicode spellings of one name, Straße and
  STRASSE, 8.3 aliases), without -f and then with it: every clip written,
  none over another, and MORSE.LST in the folder builds the same bank.

mtools: on a FAT image where the cases ran in FOLDER, mtools, which reads
the image as DOS does, must find the bank with the same bytes, and the
extracted clips as copied out by mtools must build the same bank again.

failed-commit: on a disk without links (FAT), where -x takes each name
with an empty file before the new file replaces it (strace makes the
one-step rename fail as a kernel without it does), a rename that fails
fails the run with status 3 and leaves neither that empty file nor a
temporary.

full: on a file system too small for the new bank, the run fails with
status 3 and REASON, the old bank stays with its mode, nothing is left
beside it and the space is free again. read-only-before makes a bank;
read-only, once the file system is mounted read-only, checks that a run,
and one that would shrink the bank, fail with status 3 and leave
everything as it was.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import unicodedata

CAP = 50000
failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


def run(tool, args, cwd, environment=None):
    result = subprocess.run([tool] + args, cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, check=False,
                            env=dict(os.environ, **(environment or {})))
    # What the run said, for a failure's line: its errors, else its output.
    said = (result.stderr or result.stdout).decode(errors="replace").strip()
    return result.returncode, result.stdout, said


def bank_of(clips):
    """The bank that the clips' bytes make, worked out here."""
    return b"".join(len(c[:CAP]).to_bytes(2, "little") + c[:CAP]
                    for c in clips)


def clip(n, size):
    return bytes((n * 37 + i * 7) % 256 for i in range(size))


def write(folder, name, data):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def read(path):
    """The bytes of the file at path, or None when there is none to read."""
    try:
        with open(path, "rb") as source:
            return source.read()
    except OSError:
        return None


def everything(folder):
    names = set()
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            names.add(os.path.relpath(os.path.join(root, name), folder))
    return names


def mode_of(path):
    return os.stat(path).st_mode & 0o7777


def try_chmod(path, mode):
    try:
        os.chmod(path, mode)
    except OSError:
        pass  # a file system without modes


# The pack case's clips, in folders of mixed case, and the bank they make.
PACK_SOURCES = [("Sounds/Dit.WAV", clip(1, 1200)),
                ("Sounds/DAH.WAV", clip(2, 60000)),
                ("Other/a.wav", clip(3, 10))]
PACK_LIST = b"sounds\\dit\r\nSOUNDS\\DAH\r\nother\\A\r\nSounds\\Dit\r\n"
PACK_BANK = bank_of([PACK_SOURCES[0][1], PACK_SOURCES[1][1],
                     PACK_SOURCES[2][1], PACK_SOURCES[0][1]])


def pack(folder, sonabind):
    """A list of clips in folders of mixed case, packed twice."""
    case = os.path.join(folder, "pack")
    for name, data in PACK_SOURCES:
        write(case, name, data)
    write(case, "GAME.LST", PACK_LIST)
    before = everything(case)
    bank = os.path.join(case, "MORSE.DAT")
    status, out, err = run(sonabind, ["GAME.LST"], case)
    expect(status == 0 and out == b"Ok.\n", f"pack: status {status}: {err}")
    expect(read(bank) == PACK_BANK,
           "pack: the bank holds the clips' first bytes")
    expect(everything(case) == before | {"MORSE.DAT"},
           f"pack: nothing beside the bank: {everything(case) - before}")
    if not os.path.exists(bank):
        return
    try_chmod(bank, 0o640)
    mode = mode_of(bank)
    status, out, err = run(sonabind, ["GAME.LST"], case)
    expect(status == 0 and out == b"Ok.\n",
           f"pack again over the bank: status {status}: {err}")
    expect(os.path.exists(bank) and mode_of(bank) == mode,
           "pack again: the bank keeps its mode")
    expect(everything(case) == before | {"MORSE.DAT"},
           f"pack again: nothing beside the bank: {everything(case) - before}")


# The code-page case: clips named in UTF-8 on the disk, as Linux names
# them, and the lists that a DOS, a Windows and a Linux editor save.
CODE_PAGE_SOURCES = [("Clips/caf\u00e9.WAV", clip(4, 700)),
                     ("Clips/Stra\u00dfe.WAV", clip(5, 800))]
CODE_PAGE_LISTS = [("437", "437", "cp437"), ("850", "850", "cp850"),
                   ("1252", "1252", "cp1252"), ("UTF-8", None, "utf-8")]


def code_pages(folder, sonabind):
    """Each list finds the clips by their names as text, É as é."""
    case = os.path.join(folder, "codepages")
    try:
        for name, data in CODE_PAGE_SOURCES:
            write(case, name, data)
    except OSError as error:
        return f"the disk refused the clips' names: {error.strerror}"
    wanted = bank_of([data for _, data in CODE_PAGE_SOURCES] * 2)
    for what, setting, encoding in CODE_PAGE_LISTS:
        names = ["CLIPS\\caf\u00e9", "clips\\stra\u00dfe",
                 "Clips\\CAF\u00c9", "CLIPS\\STRA\u00dfE"]
        write(case, "GAME.LST",
              "".join(f"{name}\r\n" for name in names).encode(encoding))
        environment = {"SONABIND_CODEPAGE": setting} if setting else {}
        status, _, err = run(sonabind, ["GAME.LST"], case, environment)
        expect(status == 0, f"code pages: a {what} list: status {status}: "
               f"{err}")
        expect(read(os.path.join(case, "MORSE.DAT")) == wanted,
               f"code pages: a {what} list packs the clips")
    return "packed from 437, 850, 1252 and UTF-8 lists"


# Last parts that end alike on some disk: in case (é, É), in Unicode (the
# two spellings of café), in a casefolding disk's eyes (Straße, STRASSE),
# or as a FAT disk's 8.3 aliases (MORSECODE2 is MORSEC~2, as the tool's
# second morsec would be).
EXTRACTED = ["MORSECODE1", "MORSECODE2", "morsec", "morsec",
             "Stra\u00dfe", "STRASSE",
             unicodedata.normalize("NFC", "caf\u00e9"),
             unicodedata.normalize("NFD", "caf\u00e9"),
             "\u00e9", "\u00c9", "Dit", "DIT"]


def extract(folder, sonabind, sonadump):
    """Clips whose names end alike, taken apart and put together again.
    Returns the names that the disk refused for the sources."""
    case = os.path.join(folder, "extract")
    listing = b""
    clips = []
    refused = []
    for n, last in enumerate(EXTRACTED):
        data = clip(10 + n, 300 + n)
        # Each in a folder of its own: the sources never fold together.
        try:
            write(case, f"S{n}/{last}.WAV", data)
        except OSError:
            refused.append(last)
            continue
        listing += f"S{n}\\{last}\r\n".encode()
        clips.append(data)
    write(case, "GAME.LST", listing)
    status, _, err = run(sonabind, ["GAME.LST"], case)
    expect(status == 0, f"extract: packing: status {status}: {err}")
    bank = read(os.path.join(case, "MORSE.DAT"))
    expect(bank == bank_of(clips), "extract: the bank holds every clip")
    out_folder = os.path.join(case, "OUT")
    for force in ([], ["-f"]):
        label = "extract" + (" -f" if force else "")
        status, _, err = run(sonadump,
                             force + ["-x", "OUT", "MORSE.DAT", "GAME.LST"],
                             case)
        expect(status == 0, f"{label}: status {status}: {err}")
        written = sorted(os.listdir(out_folder)) if os.path.isdir(
            out_folder) else []
        expect(len(written) == len(clips) + 1,
               f"{label}: a file for every clip and MORSE.LST: {written}")
        if not written:
            continue
        run(sonabind, ["MORSE.LST"], out_folder)
        rebuilt = read(os.path.join(out_folder, "MORSE.DAT"))
        expect(rebuilt == bank, f"{label}: MORSE.LST rebuilds the same bank")
        if rebuilt is not None:
            os.remove(os.path.join(out_folder, "MORSE.DAT"))
    return refused


def mistakes(folder, sonabind):
    """A keeper's mistakes in a row lose no bank: typos, an empty list and
    a WAV file named as the list."""
    case = os.path.join(folder, "mistakes")
    clips = [clip(20 + n, 500 + n) for n in range(4)]
    for n, data in enumerate(clips):
        write(case, f"Sounds/C{n}.WAV", data)
    write(case, "GAME.LST", b"".join(f"SOUNDS\\C{n}\r\n".encode()
                                     for n in range(4)))
    write(case, "T1.LST", b"SOUNDS\\C0\r\nSOUNDS\\C1\r\nSOUNDS\\CX\r\n")
    write(case, "T2.LST", b"SOUNDS\\C0\r\nSOUNDS\\CY\r\n")
    write(case, "EMPTY.LST", b"")
    # A WAV file's first bytes, named where the list belongs.
    write(case, "Sounds/Tone.wav",
          b"RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00"
          b"\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00data\x00\x00"
          b"\x00\x00")
    good = bank_of(clips)
    bank = os.path.join(case, "MORSE.DAT")
    backup = os.path.join(case, "MORSE.BAK")
    for args, status, dat, bak in (
            (["GAME.LST"], 0, good, None),
            (["T1.LST"], 1, bank_of(clips[:2]), good),
            (["T2.LST"], 1, bank_of(clips[:1]), good),
            (["EMPTY.LST"], 0, b"", good),
            (["GAME.LST"], 0, good, good),
            (["Sounds/Tone.wav"], 3, good, good)):
        got, _, err = run(sonabind, args, case)
        expect(got == status, f"mistakes: {args[0]}: status {got}: {err}")
        expect(read(bank) == dat, f"mistakes: {args[0]}: MORSE.DAT")
        expect(read(backup) == bak, f"mistakes: {args[0]}: MORSE.BAK")
    leftovers = everything(case) - {"Sounds", "GAME.LST", "T1.LST", "T2.LST",
                                    "EMPTY.LST", "MORSE.DAT", "MORSE.BAK"}
    expect(leftovers == {f"Sounds/C{n}.WAV" for n in range(4)} |
           {"Sounds/Tone.wav"},
           f"mistakes: nothing beside the banks: {leftovers}")
    return "two typos, an empty list and a WAV file as the list keep the bank"


def cases(folder, sonabind, sonadump):
    pack(folder, sonabind)
    kept = mistakes(folder, sonabind)
    listed = code_pages(folder, sonabind)
    refused = extract(folder, sonabind, sonadump)
    return (f"packed, packed again over the bank; {kept}; {listed}; extracted "
            f"{len(EXTRACTED) - len(refused)} clips whose names end alike "
            "with and without -f, rebuilt the same bank" +
            (f" (the disk refused the names {refused})" if refused else ""))


def mtools(image, folder, sonabind):
    """What a DOS machine sees: mtools reads the image itself."""
    def mtools_run(*command):
        return subprocess.run(list(command), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, check=False,
                              env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    bank = mtools_run("mtype", "-i", image, f"::/{folder}/pack/MORSE.DAT")
    expect(bank.stdout == PACK_BANK, "mtools reads the bank's bytes: "
           f"{bank.stderr.decode(errors='replace')}")
    with tempfile.TemporaryDirectory() as copy:
        copied = mtools_run("mcopy", "-s", "-n", "-i", image,
                            f"::/{folder}/extract/OUT", copy)
        expect(copied.returncode == 0, "mcopy of the extracted clips: "
               f"{copied.stderr.decode(errors='replace')}")
        wanted = mtools_run("mtype", "-i", image,
                            f"::/{folder}/extract/MORSE.DAT").stdout
        out = os.path.join(copy, "OUT")
        if os.path.isdir(out):
            status, _, err = run(sonabind, ["MORSE.LST"], out)
            expect(status == 0 and
                   read(os.path.join(out, "MORSE.DAT")) == wanted,
                   f"the clips as mtools copies them rebuild the bank: {err}")
    return ("mtools reads the bank's bytes, and the clips it copies out "
            "rebuild the same bank")


def failed_commit(folder, sonabind, sonadump):
    """Every rename fails: nothing of the run's stays in OUT."""
    write(folder, "A.WAV", clip(9, 400))
    write(folder, "GAME.LST", b"A\r\n")
    status, _, err = run(sonabind, ["GAME.LST"], folder)
    expect(status == 0, f"failed commit: packing: {err}")
    # The one-step rename refused as a kernel without it refuses it, so that
    # the empty file is taken; then the rename over it fails.
    status, _, err = run("strace", ["-f", "-qq", "-o", "/dev/null", "-e",
                                    "trace=rename,renameat2", "-e",
                                    "inject=renameat2:error=EINVAL", "-e",
                                    "inject=rename:error=EIO", sonadump,
                                    "-x", "OUT", "MORSE.DAT", "GAME.LST"],
                         folder)
    expect(status == 3 and "Input/output error" in err,
           f"failed commit: status {status}: {err}")
    left = everything(os.path.join(folder, "OUT"))
    expect(not left, f"failed commit: nothing is left in OUT: {left}")
    return ("a rename that fails ends -x with status 3 and leaves no empty "
            "file and no temporary")


def full(folder, sonabind, reason):
    """A run whose bank does not fit: the old one stays, whole. The run
    tells the reason that the file system gives."""
    write(folder, "BIG.WAV", clip(7, 50000))
    write(folder, "GAME.LST", b"BIG\r\n" * 400)
    bank = os.path.join(folder, "MORSE.DAT")
    old = bank_of([b"old"])
    write(folder, "MORSE.DAT", old)
    try_chmod(bank, 0o640)
    before = everything(folder)
    mode = mode_of(bank)
    free = os.statvfs(folder).f_bfree
    status, _, err = run(sonabind, ["GAME.LST"], folder)
    expect(status == 3 and reason in err, f"full disk: status {status}: {err}")
    expect(read(bank) == old, "full disk: the old bank stays")
    expect(mode_of(bank) == mode, "full disk: the old bank keeps its mode")
    expect(everything(folder) == before,
           f"full disk: nothing is left: {everything(folder) - before}")
    expect(os.statvfs(folder).f_bfree == free, "full disk: the space is back")
    return ("a full disk fails the run (status 3), keeps the old bank and "
            "its mode, leaves nothing, frees the space")


def read_only_before(folder, sonabind):
    write(folder, "A.WAV", clip(8, 100))
    write(folder, "GAME.LST", b"A\r\nA\r\n")
    write(folder, "TYPO.LST", b"A\r\nB\r\n")
    status, _, err = run(sonabind, ["GAME.LST"], folder)
    expect(status == 0, f"read-only: making the bank: {err}")
    return "a bank made"


def read_only(folder, sonabind):
    bank = os.path.join(folder, "MORSE.DAT")
    before = read(bank)
    names = everything(folder)
    # A run of the same list, and a typo that would shrink the bank.
    for args in (["GAME.LST"], ["TYPO.LST"]):
        status, out, err = run(sonabind, args, folder)
        expect(status == 3 and "Read-only file system" in err,
               f"read-only: {args[0]}: status {status}: {err}")
        expect(b"Ok." not in out, f"read-only: {args[0]}: no Ok.")
        expect(read(bank) == before, f"read-only: {args[0]}: the bank stays")
        expect(everything(folder) == names,
               f"read-only: {args[0]}: nothing is added")
    return ("a read-only disk fails the run (status 3), a typo too, and "
            "keeps the bank")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    for name, arguments in (("cases", ["folder", "sonabind", "sonadump"]),
                            ("mtools", ["image", "folder", "sonabind"]),
                            ("failed-commit",
                             ["folder", "sonabind", "sonadump"]),
                            ("full", ["folder", "sonabind"]),
                            ("read-only-before", ["folder", "sonabind"]),
                            ("read-only", ["folder", "sonabind"])):
        command = commands.add_parser(name)
        for argument in arguments:
            command.add_argument(argument)
        command.add_argument("--label")
        if name == "full":
            command.add_argument("--reason", default="No space left on device")
    args = parser.parse_args()
    absolute = {name: os.path.abspath(value) for name, value in
                vars(args).items()
                if name in ("sonabind", "sonadump", "image")}
    if args.command == "cases":
        what = cases(os.path.abspath(args.folder), absolute["sonabind"],
                     absolute["sonadump"])
    elif args.command == "mtools":
        what = mtools(absolute["image"], args.folder, absolute["sonabind"])
    elif args.command == "failed-commit":
        what = failed_commit(os.path.abspath(args.folder),
                             absolute["sonabind"], absolute["sonadump"])
    elif args.command == "full":
        what = full(os.path.abspath(args.folder), absolute["sonabind"],
                    args.reason)
    elif args.command == "read-only-before":
        what = read_only_before(os.path.abspath(args.folder),
                                absolute["sonabind"])
    else:
        what = read_only(os.path.abspath(args.folder), absolute["sonabind"])
    label = args.label or args.folder
    for failure in failures:
        print(f"{label}: FAILED: {failure}")
    if not failures:
        print(f"{label}: {what}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
