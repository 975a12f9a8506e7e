"""Clips of every format that sonafit reads, for the tests that fit them.

make_format_clips(folder) writes the same short sound (a chord and noise,
stereo) in each: WAVE in every encoding that sox writes, big-endian RIFX,
AIFF, AU, FLAC, Ogg Vorbis and MP3 (sox, with libsox-fmt-all), and Ogg
Opus, which sox reads but does not write, through the system's libsndfile.
"""

import ctypes
import ctypes.util
import os
import subprocess

# name: (what it is, sox's options for the file written, its suffix)
SOX_FORMATS = {
    "pcm8": ("WAVE 8-bit", ["-b", "8"], "wav"),
    "pcm16": ("WAVE 16-bit", ["-b", "16"], "wav"),
    "pcm24": ("WAVE 24-bit", ["-b", "24"], "wav"),
    "pcm32": ("WAVE 32-bit", ["-b", "32"], "wav"),
    "float": ("WAVE 32-bit float", ["-e", "floating-point", "-b", "32"],
              "wav"),
    "double": ("WAVE 64-bit float", ["-e", "floating-point", "-b", "64"],
               "wav"),
    "alaw": ("WAVE A-law", ["-e", "a-law"], "wav"),
    "ulaw": ("WAVE mu-law", ["-e", "u-law"], "wav"),
    "ima": ("WAVE IMA ADPCM", ["-e", "ima-adpcm"], "wav"),
    "msadpcm": ("WAVE Microsoft ADPCM", ["-e", "ms-adpcm"], "wav"),
    "gsm": ("WAVE GSM 6.10 (mono, 8 kHz)",
            ["-e", "gsm-full-rate", "-r", "8000", "-c", "1"], "wav"),
    "rifx": ("RIFX (big-endian WAVE) 16-bit", ["-b", "16", "-B"], "wav"),
    "aiff": ("AIFF 16-bit", ["-b", "16"], "aiff"),
    "au": ("AU 16-bit", ["-b", "16"], "au"),
    "flac": ("FLAC 16-bit", ["-b", "16"], "flac"),
    "vorbis": ("Ogg Vorbis", [], "ogg"),
    "mp3": ("MP3", [], "mp3"),
}


def run(args):
    result = subprocess.run(args, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        raise SystemExit(f"{args}: status {result.returncode}: "
                         f"{result.stderr.decode(errors='replace')}")
    return result.stdout


def write_opus(source, path):
    """source, a WAVE file, as Ogg Opus at 48 kHz, by the system's
    libsndfile (sox writes no Opus)."""
    name = ctypes.util.find_library("sndfile")
    if name is None:
        raise SystemExit("clips.py: no libsndfile to write Opus with "
                         "(Debian package libsndfile1)")
    lib = ctypes.CDLL(name)

    class Info(ctypes.Structure):
        _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int),
                    ("channels", ctypes.c_int), ("format", ctypes.c_int),
                    ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]

    lib.sf_open.restype = ctypes.c_void_p
    lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int,
                            ctypes.POINTER(Info)]
    lib.sf_readf_float.restype = ctypes.c_int64
    lib.sf_readf_float.argtypes = [ctypes.c_void_p, ctypes.c_void_p,
                                   ctypes.c_int64]
    lib.sf_writef_float.restype = ctypes.c_int64
    lib.sf_writef_float.argtypes = [ctypes.c_void_p, ctypes.c_void_p,
                                    ctypes.c_int64]
    lib.sf_close.argtypes = [ctypes.c_void_p]
    resampled = path + ".48k.wav"
    run(["sox", source, "-r", "48000", resampled])
    info = Info()
    reader = lib.sf_open(resampled.encode(), 0x10, ctypes.byref(info))
    frames = info.frames
    samples = (ctypes.c_float * (frames * info.channels))()
    lib.sf_readf_float(reader, samples, frames)
    lib.sf_close(reader)
    out = Info(0, 48000, info.channels, 0x200000 | 0x0064, 0, 0)
    writer = lib.sf_open(path.encode(), 0x20, ctypes.byref(out))
    if not writer:
        raise SystemExit("clips.py: this libsndfile writes no Ogg Opus")
    lib.sf_writef_float(writer, samples, frames)
    lib.sf_close(writer)
    os.remove(resampled)


def make_format_clips(folder, seconds=1.0, rate=44100):
    """The clips, by name: {name: (path, what it is)}."""
    source = os.path.join(folder, "source.wav")
    run(["sox", "-n", "-r", str(rate), "-b", "24", "-c", "2", source,
         "synth", str(seconds), "sine", "220", "sine", "330", "pinknoise",
         "mix", "gain", "-8"])
    clips = {}
    for name, (what, options, suffix) in SOX_FORMATS.items():
        path = os.path.join(folder, f"{name}.{suffix}")
        run(["sox", source] + options + [path])
        clips[name] = (path, what)
    opus = os.path.join(folder, "opus.opus")
    write_opus(source, opus)
    clips["opus"] = (opus, "Ogg Opus (48 kHz)")
    return clips
