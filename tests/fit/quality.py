#!/usr/bin/python3
"""Measures sonafit's fitting against sox's conversion of the same clips.

usage: quality.py SONAFIT

On a set of clips (espeak-ng speech, sox's tones and sweeps, music-like
noise in stereo at 44.1 and 96 kHz, one of them 24-bit, one at full scale,
one in IMA ADPCM) each is fitted to the formats of DOS games by sonafit
(sonafit IN -r R -b B -c 1 OUT) and by sox (sox IN -r R -b B -c 1 OUT).
Each result's signal-to-noise ratio is taken against a reference that sox
makes in floating point at its very high quality (the channels averaged),
at the gain that fits it best, so that a louder mix is no worse for being
louder. It fails where sonafit's ratio falls short of sox's by more than
the dither's own spread, where sonafit clips a sample of a clip whose peak
is below full scale, or where sonafit reads a clip otherwise than sox.
It prints every figure, and the times of both.

Needs sox and espeak-ng (Debian packages sox, espeak-ng).
"""

import array
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

TARGETS = [(8000, 8), (11025, 8), (22050, 8), (11025, 16)]
# Two runs of TPDF dither differ by about this much in their ratio.
SPREAD_DB = 0.15

failures = []


def run(args, **kwargs):
    result = subprocess.run(args, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, check=False, **kwargs)
    if result.returncode != 0:
        sys.exit(f"{args}: status {result.returncode}: "
                 f"{result.stderr.decode(errors='replace')}")
    return result.stdout


def samples(path):
    """The file's sound as floats, one channel (the average of them)."""
    raw = run(["sox", path, "-t", "f32", "-c", "1", "-"])
    values = array.array("f")
    values.frombytes(raw)
    if sys.byteorder == "big":
        values.byteswap()
    return values


def snr(fitted, reference):
    """The ratio in dB of reference to what fitted, at its best gain, adds
    to it."""
    n = min(len(fitted), len(reference))
    dot = sum(fitted[i] * reference[i] for i in range(n))
    power = sum(fitted[i] * fitted[i] for i in range(n))
    gain = dot / power if power else 0
    signal = sum(reference[i] * reference[i] for i in range(n))
    noise = sum((gain * fitted[i] - reference[i]) ** 2 for i in range(n))
    return 10 * math.log10(signal / noise) if noise else float("inf")


def extremes(path):
    """The samples at the lowest step, where clipping leaves them."""
    return sum(1 for value in samples(path) if value <= -1.0)


def peak(path):
    return max(abs(value) for value in samples(path))


def make_clips(folder):
    """The clips measured, by name: (path, what it is)."""
    clips = {}

    def synth(name, what, *args):
        path = os.path.join(folder, name + ".wav")
        run(["sox", "-n"] + list(args[0]) + [path, "synth"] + list(args[1:]))
        clips[name] = (path, what)

    speech = os.path.join(folder, "speech.wav")
    run(["espeak-ng", "-w", speech,
         "Dot dash dot. The quick brown fox jumps over the lazy dog."])
    clips["speech"] = (speech, "espeak-ng speech, 22.05 kHz mono")
    synth("tone", "440 Hz at -3 dBFS, 44.1 kHz 16-bit mono",
          ["-r", "44100", "-b", "16", "-c", "1"], "2", "sine", "440",
          "gain", "-3")
    synth("loud", "a tone at full scale, 44.1 kHz 16-bit mono",
          ["-r", "44100", "-b", "16", "-c", "1"], "1", "sine", "1000")
    synth("sweep", "a sweep 50 Hz to 20 kHz, 44.1 kHz 16-bit mono",
          ["-r", "44100", "-b", "16", "-c", "1"], "3", "sine", "50-20000",
          "gain", "-6")
    synth("music44", "chords and noise, 44.1 kHz 16-bit stereo",
          ["-r", "44100", "-b", "16", "-c", "2"], "3", "sine", "220",
          "sine", "330", "pinknoise", "mix", "gain", "-8")
    synth("music96", "chords and noise, 96 kHz 24-bit stereo",
          ["-r", "96000", "-b", "24", "-c", "2"], "3", "sine", "262",
          "sine", "392", "brownnoise", "mix", "gain", "-8")
    ima = os.path.join(folder, "ima.wav")
    run(["sox", clips["speech"][0], "-e", "ima-adpcm", ima])
    clips["ima"] = (ima, "the speech in IMA ADPCM")
    return clips


def timed(args):
    started = time.perf_counter()
    run(args)
    return time.perf_counter() - started


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sonafit = os.path.abspath(sys.argv[1])
    for tool in ("sox", "espeak-ng"):
        if not shutil.which(tool):
            sys.exit(f"quality.py: {tool} is missing (Debian package {tool})")
    work = tempfile.mkdtemp()
    clips = make_clips(work)
    ours_total = sox_total = 0.0
    ours_time = sox_time = 0.0
    print(f"{'clip':9} {'to':>13}  {'sonafit dB':>10}  {'sox dB':>7}  "
          f"{'clipped: sonafit':>16}  {'sox':>4}")
    for name, (path, what) in clips.items():
        full_scale = peak(path) >= 0.999
        for rate, bits in TARGETS:
            ours = os.path.join(work, f"{name}-{rate}-{bits}-ours.wav")
            theirs = os.path.join(work, f"{name}-{rate}-{bits}-sox.wav")
            reference = os.path.join(work, f"{name}-{rate}-ref.wav")
            ours_time += timed([sonafit, path, "-r", str(rate), "-b",
                                str(bits), "-c", "1", ours])
            sox_time += timed(["sox", path, "-r", str(rate), "-b", str(bits),
                               "-c", "1", theirs])
            run(["sox", path, "-e", "floating-point", "-b", "32", "-c", "1",
                 reference, "rate", "-v", str(rate)])
            ref = samples(reference)
            ours_db = snr(samples(ours), ref)
            sox_db = snr(samples(theirs), ref)
            ours_clipped = extremes(ours)
            sox_clipped = extremes(theirs)
            ours_total += ours_db
            sox_total += sox_db
            print(f"{name:9} {rate:>6} {bits:>2}-bit  {ours_db:10.2f}  "
                  f"{sox_db:7.2f}  {ours_clipped:16}  {sox_clipped:4}")
            if ours_db < sox_db - SPREAD_DB:
                failures.append(f"{name} to {rate} Hz {bits}-bit: sonafit "
                                f"{ours_db:.2f} dB against sox's {sox_db:.2f}")
            if ours_clipped and not full_scale:
                failures.append(f"{name} to {rate} Hz {bits}-bit: sonafit "
                                f"clipped {ours_clipped} samples")
    count = len(clips) * len(TARGETS)
    print(f"mean: sonafit {ours_total / count:.2f} dB, sox "
          f"{sox_total / count:.2f} dB over {count} fits; time: sonafit "
          f"{ours_time:.2f} s, sox {sox_time:.2f} s")
    # sonafit reads every clip as sox reads it: fitted at its own rate to
    # 32 bits, where the dither is 2^-31, each sample is sox's reading.
    for name, (path, _) in clips.items():
        rate = run(["soxi", "-r", path]).decode().strip()
        channels = run(["soxi", "-c", path]).decode().strip()
        same = os.path.join(work, f"{name}-read.wav")
        run([sonafit, path, "-r", rate, "-b", "32", "-c", channels, same])
        ours, theirs = samples(same), samples(path)
        worst = max((abs(ours[i] - theirs[i]) for i in range(len(theirs))),
                    default=0)
        if len(ours) != len(theirs) or worst > 2 ** -20:
            failures.append(f"{name}: sonafit reads it otherwise than sox: "
                            f"{len(ours)} samples against {len(theirs)}, "
                            f"{worst:.2e} apart")
    shutil.rmtree(work)
    if failures:
        print("\n".join("FAIL: " + failure for failure in failures))
        sys.exit(f"{len(failures)} failures")
    print("sonafit: every fit as clean as sox's, none clipped, every clip "
          "read as sox reads it")


if __name__ == "__main__":
    main()
