#!/usr/bin/python3
"""Judges sonadump's --html page in a real browser: headless Chromium
driven through Selenium.

usage: page_test.py SONABIND SONADUMP EXAMPLE_DIR OUT_DIR

Packs the bundled example and a bank of mixed clips with a hostile name,
writes each one's page, and checks in Chromium that the page loads with no
console error, that every player's duration is the "seconds" that --json
gives for clips that are not cut, that the name holding markup stays text,
that each row carries the marks that --json gives it (odd format, cut, a
difference from the list), that names break only at their folders'
separators, that a window 900 pixels wide needs no sideways scrolling, and
that the summary stands above the table. Screenshots go to OUT_DIR.
"""

import base64
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

HOSTILE = "<img src=x onerror=alert(1)>&amp;"


def wav(rate, bits, channels, frames, extensible=False, claim=0):
    """A PCM WAVE file of a rising and falling tone; claim adds bytes that
    the header promises but the file lacks."""
    block = channels * bits // 8
    samples = bytearray()
    for i in range(frames):
        level = (i * 37) % 200 - 100
        for _ in range(channels):
            if bits == 8:
                samples.append(128 + level)
            else:
                samples += struct.pack("<h", level * 300)
    if extensible:
        fmt = struct.pack("<HHIIHHHHI", 0xFFFE, channels, rate, rate * block,
                          block, bits, 22, bits, 3 if channels == 2 else 4)
        fmt += struct.pack("<H", 1) + bytes.fromhex(
            "000000001000800000aa00389b71")
    else:
        fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * block, block,
                          bits)
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" +
            struct.pack("<I", len(samples) + claim) + samples)
    return b"RIFF" + struct.pack("<I", len(body) + claim) + body


def run(args, cwd, out=None):
    result = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, check=False)
    if result.returncode not in (0, 1):
        sys.exit(f"{args}: status {result.returncode}: "
                 f"{result.stderr.decode(errors='replace')}")
    if out is not None:
        with open(out, "wb") as page:
            page.write(result.stdout)
    return result.stdout


def make_mixed_clips(folder):
    """Clips of several formats, one cut, one raw, one named with markup,
    and their list; returns the list's name."""
    clips = {
        "TONE8": wav(8000, 8, 1, 4000),
        "STEREO16": wav(22050, 16, 2, 5000),
        "WIDE": wav(11025, 16, 1, 3000, extensible=True),
        "LONG": wav(11025, 8, 1, 60000),  # cut at 50,000 bytes
        "RAW": b"not a wave at all",
        HOSTILE: wav(8000, 8, 1, 800),
    }
    for name, data in clips.items():
        with open(os.path.join(folder, name + ".WAV"), "wb") as clip:
            clip.write(data)
    with open(os.path.join(folder, "MIXED.LST"), "wb") as listing:
        listing.write(b"".join(n.encode() + b"\r\n" for n in clips))
    return "MIXED.LST"


def browser():
    options = Options()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync",
                 "--autoplay-policy=no-user-gesture-required",
                 "--window-size=1280,900"):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses root without
    options.add_argument("--user-data-dir=" + tempfile.mkdtemp())
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(service=Service(driver), options=options)


def check_page(driver, page, records, label):
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(f"{label}: {what}")

    html = open(page, encoding="utf-8").read()
    style = re.search(r"<style>(.*?)</style>", html, re.S).group(1)
    digest = base64.b64encode(hashlib.sha256(style.encode()).digest())
    expect(f"'sha256-{digest.decode()}'" in html,
           "the policy names the hash of the page's style")

    driver.get("file://" + page)
    WebDriverWait(driver, 20).until(lambda d: d.execute_script(
        "return [...document.querySelectorAll('audio')]"
        ".every(a => a.readyState >= 1 || a.error)"))
    errors = [entry for entry in driver.get_log("browser")
              if entry["level"] in ("SEVERE", "ERROR")]
    expect(not errors, f"console errors: {errors}")

    players = driver.execute_script(
        "return [...document.querySelectorAll('tbody tr')].map(r => {"
        " const a = r.querySelector('audio');"
        " return [r.id, a ? a.duration : null, a && a.error ? a.error.code"
        " : null]; })")
    expect(len(players) == len(records), "one row per record")
    for (row_id, duration, error), record in zip(players, records):
        expect(row_id == f"record-{record['record']}", f"{row_id} in order")
        if record["kind"] != "wave":
            expect(duration is None, f"{row_id} has no player")
            continue
        expect(error is None, f"{row_id} plays (media error {error})")
        if not record["cut"]:
            expect(abs(duration - record["seconds"]) < 0.0015,
                   f"{row_id} lasts {duration} s, --json says "
                   f"{record['seconds']}")

    marks = driver.execute_script(
        "return [...document.querySelectorAll('tbody tr')].map(r =>"
        " [...r.querySelectorAll('.mark')].map(m => m.textContent))")
    for row_marks, record in zip(marks, records):
        row = f"record-{record['record']}"
        expect(("odd format" in row_marks) == record["odd_format"],
               f"{row} is marked odd only when --json says so: {row_marks}")
        cut = [m for m in row_marks if m.startswith("cut")]
        expect(bool(cut) == bool(record.get("cut")), f"{row}'s cut mark")
        if cut and record["source_seconds"] > record["seconds"]:
            expect(cut[0] == f"cut: {record['seconds']:.2f} s of "
                   f"{record['source_seconds']:.2f} s kept", f"{row}: {cut}")
        if record.get("list") in ("differs", "missing", "extra"):
            expect(len(row_marks) > len(cut) + record["odd_format"],
                   f"{row} is marked as {record['list']}")
    expect(driver.execute_script(
        "return [...document.querySelectorAll('td.name')].every(c => {"
        " const s = getComputedStyle(c);"
        " return s.overflowWrap == 'normal' && s.wordBreak == 'normal'; })"),
           "names break at separators only, never inside a word")
    driver.set_window_size(900, 900)
    expect(driver.execute_script(
        "return document.documentElement.scrollWidth <= window.innerWidth"),
           "a window 900 pixels wide needs no sideways scrolling: the page "
           "is " + str(driver.execute_script(
               "return document.documentElement.scrollWidth")) + " wide")
    driver.set_window_size(1280, 900)

    names = driver.execute_script(
        "return [...document.querySelectorAll('td.name')]"
        ".map(c => c.textContent)")
    if any(r.get("name") == HOSTILE for r in records):
        expect(HOSTILE in names, "the name with markup is shown as text")
    expect(driver.execute_script(
        "return document.querySelectorAll('img, script, iframe').length") == 0,
           "no element came from a name")
    expect(driver.execute_script(
        "const s = document.querySelector('.summary')"
        ".getBoundingClientRect();"
        "const t = document.querySelector('table').getBoundingClientRect();"
        "return s.bottom <= t.top;"), "the summary stands above the table")
    return failures


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    sonabind, sonadump, example, out = (os.path.abspath(a)
                                        for a in sys.argv[1:])
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp()
    shutil.copytree(example, os.path.join(work, "example"))
    cases = [("example", os.path.join(work, "example"), "MORSE.LST")]
    mixed = os.path.join(work, "mixed")
    os.makedirs(mixed)
    cases.append(("mixed", mixed, make_mixed_clips(mixed)))

    driver = browser()
    failures = []
    try:
        for label, folder, listing in cases:
            run([sonabind, listing], folder)
            if label == "mixed":
                # A clip changed after packing: its row differs from its file.
                with open(os.path.join(folder, "RAW.WAV"), "wb") as clip:
                    clip.write(b"changed since")
            page = os.path.join(folder, "page.html")
            run([sonadump, "--html", "MORSE.DAT", listing], folder, page)
            lines = run([sonadump, "--json", "MORSE.DAT", listing], folder)
            records = [json.loads(line) for line in lines.splitlines()]
            found = check_page(driver, page, records, label)
            shot = os.path.join(out, f"{label}_page.png")
            driver.save_screenshot(shot)
            print(f"{label}: {len(records)} records, "
                  f"{'ok' if not found else 'FAILED'}; screenshot {shot}")
            failures += found
    finally:
        driver.quit()
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAILED:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
