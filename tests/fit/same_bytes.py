#!/usr/bin/python3
"""Checks that a build of sonafit fits every format to the same bytes as
another, built from the same sources.

usage: same_bytes.py REFERENCE_SONAFIT SONAFIT_COMMAND

SONAFIT_COMMAND may lead with an emulator ("qemu-s390x build/sonafit",
"wine build/sonafit.exe"); both run in a temporary folder, on clips of
every format that clips.py makes, each fitted to 8 kHz 8-bit mono and to
22.05 kHz 16-bit stereo. It fails on the first file that differs, naming
it; else it prints how many files were the same.
"""

import os
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clips  # noqa: E402

FORMATS = [("8000", "8", "1"), ("22050", "16", "2")]


def fit(command, clip, rate, bits, channels, out, work):
    result = subprocess.run(command + [os.path.basename(clip), "-r", rate,
                                       "-b", bits, "-c", channels, out],
                            cwd=work, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} {clip}: status {result.returncode}: "
                 f"{result.stderr.decode(errors='replace')}")
    with open(os.path.join(work, out), "rb") as fitted:
        return fitted.read()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    reference = [os.path.abspath(sys.argv[1])]
    host = shlex.split(sys.argv[2])
    with tempfile.TemporaryDirectory() as work:
        made = clips.make_format_clips(work, seconds=0.5)
        same = 0
        for name, (path, _) in made.items():
            for rate, bits, channels in FORMATS:
                ours = fit(reference, path, rate, bits, channels,
                           f"{name}-{rate}-ref.wav", work)
                theirs = fit(host, path, rate, bits, channels,
                             f"{name}-{rate}-host.wav", work)
                if ours != theirs:
                    differ = sum(a != b for a, b in zip(ours, theirs))
                    sys.exit(f"{name} to {rate} Hz {bits}-bit: "
                             f"{' '.join(host)} gives other bytes "
                             f"({differ} of {len(ours)} differ, "
                             f"{len(theirs)} bytes against {len(ours)})")
                same += 1
    print(f"{' '.join(host)}: the same bytes as {reference[0]} in all "
          f"{same} fits of {len(made)} formats")


if __name__ == "__main__":
    main()
