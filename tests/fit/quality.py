#!/usr/bin/python3
"""Measures sonafit against an independent reference, beside sox's default.

usage: quality.py SONAFIT

The reference is not libsoxr's (which sox and sonafit share) but scipy's:
polyphase resampling in float64 with a long Kaiser-windowed filter, the
channels averaged first. Every ratio is in-band (up to 0.9 of the new
Nyquist frequency, where neither filter is yet rolling off), taken after
aligning, at the gain that fits best (sonafit keeps a mix at its peak
level, sox averages), with the edges dropped. It checks, and fails where
one does not hold:

- the resampler alone (both tools writing 32 bits): at least as clean as
  sox's default `rate` (or both past the 32-bit format's own floor), and
  aligned to the sample;
- the fits that games take (8 and 16 bits, one channel): as clean as
  sox's conversion to the same format, within the dither's own spread,
  and no sample clipped where the clip's peak is below full scale;
- a clip already in the format (PCM 8, 16, 24 and 32 bits, one and two
  channels): copied exactly;
- digital silence between sounds: silent (sox's count beside it);
- two identical channels mixed to one: exactly the one channel;
- every format that clips.py writes: read as sox reads it, sample for
  sample where both decode alike, else by their ratio, each difference
  named.

It prints every figure, and the times of both tools. Needs sox with
libsox-fmt-all, espeak-ng, python3-numpy and python3-scipy.
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy.io.wavfile
import scipy.signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clips  # noqa: E402

# (rate, bits) of the fits that games take, one channel each.
GAME_FORMATS = [(8000, 8), (11025, 8), (22050, 8), (11025, 16)]
# The resampler's own conversions, measured at 32 bits.
RESAMPLINGS = [(44100, 8000), (44100, 11025), (44100, 22050), (48000, 11025),
               (96000, 22050), (22050, 8000)]
# The rate and channels of clips.py's clips that are not 44.1 kHz stereo.
OWN_FORMATS = {"gsm": (8000, 1), "opus": (48000, 2)}
# Two runs of TPDF dither differ by about this much in their ratio.
SPREAD_DB = 0.15
# Past this, a ratio at 32 bits is the format's own floor, not the
# resampler's: sonafit's dither at 2^-31 holds a tone at -3 dBFS to 186.6
# dB, sox's plain rounding to 191.4.
FORMAT_FLOOR_DB = 180.0
EDGE_SECONDS = 0.1  # dropped at each end, where filters start and stop

failures = []


def run(args, **kwargs):
    result = subprocess.run(args, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, check=False, **kwargs)
    if result.returncode != 0:
        sys.exit(f"{args}: status {result.returncode}: "
                 f"{result.stderr.decode(errors='replace')}")
    return result.stdout


def write_wave(path, rate, bits, sound):
    """sound (frames by channels, floats in [-1, 1]) as a PCM WAVE file."""
    sound = np.atleast_2d(sound.T).T
    steps = 2 ** (bits - 1)
    values = np.clip(np.round(sound * steps), -steps, steps - 1)
    values = values.astype(np.int64)
    if bits == 8:
        values += 128
    data = b"".join(int(v).to_bytes(bits // 8, "little", signed=bits > 8)
                    for v in values.reshape(-1)) if bits == 24 else (
        values.astype({8: "<u1", 16: "<i2", 32: "<i4"}[bits]).tobytes())
    channels = sound.shape[1]
    block = channels * bits // 8
    header = (b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVEfmt "
              + (16).to_bytes(4, "little") + (1).to_bytes(2, "little")
              + channels.to_bytes(2, "little") + rate.to_bytes(4, "little")
              + (rate * block).to_bytes(4, "little")
              + block.to_bytes(2, "little") + bits.to_bytes(2, "little")
              + b"data" + len(data).to_bytes(4, "little"))
    with open(path, "wb") as out:
        out.write(header + data)


def wave_data(path):
    """A PCM WAVE file's sample bytes, found by walking its chunks."""
    with open(path, "rb") as wave:
        raw = wave.read()
    at = 12
    while at + 8 <= len(raw):
        size = int.from_bytes(raw[at + 4:at + 8], "little")
        if raw[at:at + 4] == b"data":
            return raw[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    sys.exit(f"{path}: no data chunk")


def decoded(path, channels=None):
    """The file's sound as sox reads it: float64, frames by channels."""
    args = ["sox", path, "-t", "f64", "-e", "floating-point"]
    if channels:
        args += ["-c", str(channels)]
    raw = run(args + ["-"])
    count = channels or int(run(["soxi", "-c", path]))
    return np.frombuffer(raw, "=f8").reshape(-1, count)


def fitted(path):
    """A fitted PCM WAVE file's samples as floats, frames by channels."""
    rate, values = scipy.io.wavfile.read(path)
    values = np.atleast_2d(values.T).T
    if values.dtype == np.uint8:
        return rate, (values.astype(np.float64) - 128) / 128
    return rate, values.astype(np.float64) / -np.iinfo(values.dtype).min


def reference(sound, rate_from, rate_to):
    """The independent reference: the channels averaged, then resampled by
    a float64 polyphase filter with a long Kaiser window."""
    mono = sound.mean(axis=1)
    if rate_from == rate_to:
        return mono
    common = math.gcd(rate_from, rate_to)
    up, down = rate_to // common, rate_from // common
    taps = scipy.signal.firwin(2 * 64 * max(up, down) + 1,
                               0.98 / max(up, down),
                               window=("kaiser", 14.0)) * up
    return scipy.signal.resample_poly(mono, up, down, window=taps)


def in_band(ours, ref, rate):
    """The in-band ratio in dB of ref to what ours, aligned and at its best
    gain, adds to it, and the lag that aligned them."""
    n = min(len(ours), len(ref))
    ours, ref = ours[:n], ref[:n]
    lags = range(-40, 41)
    lag = max(lags, key=lambda k: np.dot(ours[max(0, k):n + min(0, k)],
                                         ref[max(0, -k):n - max(0, k)]))
    a = ours[max(0, lag):n + min(0, lag)]
    b = ref[max(0, -lag):n - max(0, lag)]
    edge = int(EDGE_SECONDS * rate)
    a, b = a[edge:-edge], b[edge:-edge]
    window = np.hanning(len(a))
    spectrum_a = np.fft.rfft(a * window)
    spectrum_b = np.fft.rfft(b * window)
    band = np.fft.rfftfreq(len(a), 1 / rate) <= 0.9 * rate / 2
    spectrum_a, spectrum_b = spectrum_a[band], spectrum_b[band]
    power = np.vdot(spectrum_a, spectrum_a).real
    gain = np.vdot(spectrum_a, spectrum_b).real / power if power else 0
    noise = np.sum(np.abs(gain * spectrum_a - spectrum_b) ** 2)
    signal = np.sum(np.abs(spectrum_b) ** 2)
    return (10 * math.log10(signal / noise) if noise else math.inf), lag


def make_clips(folder):
    """The clips measured, by name: (path, what it is)."""
    made = {}
    seconds = np.arange(int(44100 * 3)) / 44100

    def wave(name, what, rate, bits, sound):
        path = os.path.join(folder, name + ".wav")
        write_wave(path, rate, bits, sound)
        made[name] = (path, what)

    speech = os.path.join(folder, "speech.wav")
    run(["espeak-ng", "-w", speech,
         "Dot dash dot. The quick brown fox jumps over the lazy dog."])
    made["speech"] = (speech, "espeak-ng speech, 22.05 kHz mono")
    wave("tone", "440 Hz at -3 dBFS, 44.1 kHz 16-bit mono", 44100, 16,
         0.708 * np.sin(2 * np.pi * 440 * seconds))
    wave("loud", "1 kHz at full scale, 44.1 kHz 16-bit mono", 44100, 16,
         np.sin(2 * np.pi * 1000 * seconds))
    wave("sweep", "a sweep 50 Hz to 20 kHz, 44.1 kHz 16-bit mono", 44100,
         16, 0.5 * scipy.signal.chirp(seconds, 50, seconds[-1], 20000,
                                      method="logarithmic"))
    noise = np.random.default_rng(1).standard_normal((len(seconds), 2))
    chords = np.sin(2 * np.pi * np.outer(seconds, [220, 330]))
    wave("music44", "chords and noise, 44.1 kHz 16-bit stereo", 44100, 16,
         0.3 * chords + 0.05 * noise)
    t96 = np.arange(96000 * 3) / 96000
    chords96 = np.sin(2 * np.pi * np.outer(t96, [262, 392]))
    noise96 = np.random.default_rng(2).standard_normal((len(t96), 2))
    wave("music96", "chords and noise, 96 kHz 24-bit stereo", 96000, 24,
         0.3 * chords96 + 0.05 * noise96)
    return made


def timed(args):
    started = time.perf_counter()
    run(args)
    return time.perf_counter() - started


def resampler_alone(sonafit, work):
    """The resampler alone, on a sweep, a tone and noise at each rate."""
    print("\nthe resampler alone, in-band dB against the reference:")
    print(f"{'sound':6} {'from':>6} {'to':>6}  {'sonafit':>8}  "
          f"{'sox default':>11}")
    for rate_from, rate_to in RESAMPLINGS:
        t = np.arange(rate_from * 2) / rate_from
        sounds = {
            "sweep": 0.5 * scipy.signal.chirp(t, 50, t[-1], 0.45 * rate_from,
                                              method="logarithmic"),
            "tone": 0.7 * np.sin(2 * np.pi * 440 * t),
            "noise": 0.1 * np.random.default_rng(3).standard_normal(len(t)),
        }
        for name, sound in sounds.items():
            source = os.path.join(work, f"alone-{name}.f64")
            sound.astype("<f8").tofile(source)
            as_wave = os.path.join(work, f"alone-{name}.wav")
            run(["sox", "-t", "f64", "-r", str(rate_from), "-c", "1",
                 "-L", source, "-e", "floating-point", "-b", "64", as_wave])
            ours = os.path.join(work, f"alone-{name}-ours.wav")
            run([sonafit, "-f", as_wave, "-r", str(rate_to), "-b", "32",
                 "-c", "1", ours])
            theirs = os.path.join(work, f"alone-{name}-sox.wav")
            run(["sox", as_wave, "-e", "signed-integer", "-b", "32", theirs,
                 "rate", str(rate_to)])
            ref = reference(sound[:, None], rate_from, rate_to)
            ours_db, ours_lag = in_band(fitted(ours)[1][:, 0], ref, rate_to)
            sox_db, _ = in_band(fitted(theirs)[1][:, 0], ref, rate_to)
            print(f"{name:6} {rate_from:6} {rate_to:6}  {ours_db:8.2f}  "
                  f"{sox_db:11.2f}")
            if ours_db < min(sox_db, FORMAT_FLOOR_DB):
                failures.append(f"resampler alone, {name} {rate_from} to "
                                f"{rate_to} Hz: {ours_db:.2f} dB against "
                                f"sox's default {sox_db:.2f}")
            if ours_lag != 0:
                failures.append(f"resampler alone, {name} {rate_from} to "
                                f"{rate_to} Hz: {ours_lag} samples late")


def game_fits(sonafit, work):
    """The fits that games take, beside sox's conversion to each format."""
    made = make_clips(work)
    ours_total = sox_total = ours_time = sox_time = 0.0
    print(f"\nfits, in-band dB against the reference:\n{'clip':9} "
          f"{'to':>13}  {'sonafit':>8}  {'sox':>7}  "
          f"{'clipped: sonafit':>16}  {'sox':>4}")
    for name, (path, _) in made.items():
        rate_from = int(run(["soxi", "-r", path]))
        source = decoded(path)
        full_scale = np.max(np.abs(source)) >= 0.999
        for rate, bits in GAME_FORMATS:
            ours = os.path.join(work, f"{name}-{rate}-{bits}-ours.wav")
            theirs = os.path.join(work, f"{name}-{rate}-{bits}-sox.wav")
            ours_time += timed([sonafit, path, "-r", str(rate), "-b",
                                str(bits), "-c", "1", ours])
            sox_time += timed(["sox", path, "-r", str(rate), "-b", str(bits),
                               "-c", "1", theirs])
            ref = reference(source, rate_from, rate)
            ours_sound = fitted(ours)[1][:, 0]
            sox_sound = fitted(theirs)[1][:, 0]
            ours_db, _ = in_band(ours_sound, ref, rate)
            sox_db, _ = in_band(sox_sound, ref, rate)
            ours_clipped = int(np.sum(ours_sound <= -1.0))
            sox_clipped = int(np.sum(sox_sound <= -1.0))
            ours_total += ours_db
            sox_total += sox_db
            print(f"{name:9} {rate:>6} {bits:>2}-bit  {ours_db:8.2f}  "
                  f"{sox_db:7.2f}  {ours_clipped:16}  {sox_clipped:4}")
            if ours_db < sox_db - SPREAD_DB:
                failures.append(f"{name} to {rate} Hz {bits}-bit: sonafit "
                                f"{ours_db:.2f} dB against sox's {sox_db:.2f}")
            if ours_clipped and not full_scale:
                failures.append(f"{name} to {rate} Hz {bits}-bit: sonafit "
                                f"clipped {ours_clipped} samples")
    count = len(made) * len(GAME_FORMATS)
    print(f"mean: sonafit {ours_total / count:.2f} dB, sox "
          f"{sox_total / count:.2f} dB over {count} fits; time: sonafit "
          f"{ours_time:.2f} s, sox {sox_time:.2f} s")


def exact_cases(sonafit, work):
    """A clip in the format copied, silence kept, identical channels
    mixed to the one."""
    rng = np.random.default_rng(4)
    copied = True
    for bits in (8, 16, 24, 32):
        for channels in (1, 2):
            clip = os.path.join(work, f"same-{bits}-{channels}.wav")
            write_wave(clip, 8000, bits,
                       0.5 * rng.uniform(-1, 1, (8000, channels)))
            out = clip + "-fit.wav"
            run([sonafit, clip, "-r", "8000", "-b", str(bits), "-c",
                 str(channels), out])
            moved = sum(a != b for a, b in zip(wave_data(clip),
                                               wave_data(out)))
            if moved or wave_data(clip) != wave_data(out):
                copied = False
                failures.append(f"PCM {bits}-bit, {channels} channels, in "
                                f"its own format: {moved} bytes moved")
    if copied:
        print("\na clip in the format asked: copied exactly at 8, 16, 24 "
              "and 32 bits, one and two channels")

    # Sound, a second of digital silence, sound: the middle of the silence
    # must stay at the silent step, 128 at 8 bits.
    t = np.arange(44100) / 44100
    tone = 0.5 * np.sin(2 * np.pi * 600 * t)
    gapped = os.path.join(work, "gapped.wav")
    write_wave(gapped, 44100, 16, np.concatenate([tone, np.zeros(44100),
                                                  tone]))
    counts = {}
    for tool, args in (("sonafit", [sonafit, gapped]), ("sox", ["sox", gapped])):
        out = os.path.join(work, f"gapped-{tool}.wav")
        run(args + ["-r", "8000", "-b", "8", "-c", "1", out])
        silence = np.frombuffer(wave_data(out), np.uint8)[8000 + 2000:
                                                          16000 - 2000]
        counts[tool] = int(np.sum(silence != 128))
    print(f"digital silence, 8 kHz 8-bit: {counts['sonafit']} of 4000 "
          f"samples off the silent step (sox: {counts['sox']})")
    if counts["sonafit"]:
        failures.append(f"silence: {counts['sonafit']} samples hiss")

    mono = 0.4 * rng.uniform(-1, 1, 11025)
    alike = os.path.join(work, "alike.wav")
    write_wave(alike, 11025, 16, np.stack([mono, mono], axis=1))
    one = os.path.join(work, "one.wav")
    write_wave(one, 11025, 16, mono)
    out = os.path.join(work, "alike-fit.wav")
    run([sonafit, alike, "-r", "11025", "-b", "16", "-c", "1", out])
    same = wave_data(out) == wave_data(one)
    print("two identical channels mixed to one: "
          f"{'the one channel exactly' if same else 'changed'}")
    if not same:
        failures.append("two identical channels did not mix to the one")


def every_format_read(sonafit, work):
    """Every format read at its own rate to 32 bits, beside sox's reading."""
    print("\nevery format, read by sonafit (libsndfile) beside sox:")
    made = clips.make_format_clips(work, seconds=1.0)
    for name, (path, what) in made.items():
        rate, channels = OWN_FORMATS.get(name, (44100, 2))
        out = os.path.join(work, f"read-{name}.wav")
        run([sonafit, "-f", path, "-r", str(rate), "-b", "32", "-c",
             str(channels), out])
        ours = fitted(out)[1].mean(axis=1)
        if name == "opus":
            print(f"{what:32} {len(ours)} samples (sox reads no Opus)")
            continue
        theirs = decoded(path).mean(axis=1)
        n = min(len(ours), len(theirs))
        worst = np.max(np.abs(ours[:n] - theirs[:n])) if n else 0
        if len(ours) == len(theirs) and worst <= 2 ** -20:
            print(f"{what:32} the same samples")
            continue
        ratio, lag = in_band(ours, theirs, rate)
        told = (f"{what:32} {len(ours)} samples against sox's "
                f"{len(theirs)}, {lag:+d} aligned, {ratio:.1f} dB apart")
        print(told)
        # Lossy formats are decoded by other decoders in sox (libmad for
        # MP3, opusfile): they may differ, not by more than a decoder's
        # rounding.
        if name not in ("mp3", "vorbis", "opus") or ratio < 40:
            failures.append(f"{name}: read otherwise than sox: {told}")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sonafit = os.path.abspath(sys.argv[1])
    for tool in ("sox", "espeak-ng"):
        if not shutil.which(tool):
            sys.exit(f"quality.py: {tool} is missing (Debian package {tool})")
    with tempfile.TemporaryDirectory() as work:
        resampler_alone(sonafit, work)
        game_fits(sonafit, work)
        exact_cases(sonafit, work)
        every_format_read(sonafit, work)
    if failures:
        print("\n".join("FAIL: " + failure for failure in failures))
        sys.exit(f"{len(failures)} failures")
    print("\nsonafit: the resampler at least as clean as sox's default, every "
          "fit as clean as sox's, none clipped, copies exact, silence "
          "silent, every format read as sox reads it")


if __name__ == "__main__":
    main()
