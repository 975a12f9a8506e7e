#!/usr/bin/python3
"""Judges the browser edition, sonabind.html, in headless Chromium driven
through Selenium, against the native tools.

usage: sonabind_html_test.py PAGE SONABIND SONADUMP EXAMPLE_DIR OUT_DIR

With the network off and the page opened from file://, it packs the bundled
example and a folder of random clips through the page's folder input and
compares each bank with the native tool's, and its messages with the
tool's; a list that names a missing clip shows "Couldn't find", and its
check says what sonabind --check says; the bank's listening page is the
one sonadump --html writes, with a row and a player per record and the
name that holds markup kept as text; the check of a
bank against a folder with a changed clip tells it as sonadump does; the
zip's clips and MORSE.LST rebuild the bank with the native tool; and no
step logs a console error under the page's policy. It prints the times of
packing 1,000 clips of 20,000 and of 50,000 bytes in the page, natively
and as the browser alone reads the files, and the memory the page holds.
A screenshot goes to OUT_DIR.
"""

import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_test import HOSTILE, browser, check_page, make_mixed_clips, wav  # noqa: E402

failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def native(tool, args, cwd):
    """A native run: (status, stdout, stderr lines)."""
    result = subprocess.run([tool] + args, cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, check=False)
    return (result.returncode, result.stdout.decode(errors="replace"),
            result.stderr.decode(errors="replace").splitlines())


class Page:
    """The browser edition in one tab, with its downloads in a folder."""

    def __init__(self, driver, page, downloads):
        self.driver = driver
        self.downloads = downloads
        driver.execute_cdp_cmd("Browser.setDownloadBehavior", {
            "behavior": "allow", "downloadPath": downloads})
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": True, "latency": 0, "downloadThroughput": -1,
            "uploadThroughput": -1})
        driver.get("file://" + page)

    def element(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def choose_folder(self, folder):
        chooser = self.element("folder")
        chooser.clear()  # a second choice would add to the first
        chooser.send_keys(folder)

    def choose_list(self, path):
        Select(self.element("list")).select_by_value(path)

    def choose_bank(self, path):
        chooser = self.element("bank-file")
        chooser.clear()
        chooser.send_keys(path)

    def press(self, button_id):
        """Presses a button and waits for its run: the messages' text."""
        self.driver.execute_script(
            "document.getElementById('messages').textContent = '';")
        self.element(button_id).click()
        WebDriverWait(self.driver, 120).until(lambda d: d.execute_script(
            "return !document.body.classList.contains('busy') &&"
            " document.getElementById('messages').textContent !== ''"))
        return self.element("messages").text

    def messages(self):
        """The run's standard output and standard error, as the page
        shows them apart."""
        return self.driver.execute_script(
            "const out = document.getElementById('messages');"
            "const text = [], warnings = [];"
            "for (const node of out.childNodes) {"
            "  if (node.nodeType === 3) text.push(node.textContent);"
            "  else if (node.className === 'warning')"
            "    warnings.push(node.textContent.replace(/\\n$/, ''));"
            "}"
            "return [text.join(''), warnings];")

    def download(self, link_id):
        """Clicks a download link; the file's bytes."""
        link = self.element(link_id)
        name = link.get_attribute("download")
        target = os.path.join(self.downloads, name)
        if os.path.exists(target):
            os.remove(target)
        link.click()
        deadline = time.time() + 30
        while time.time() < deadline:
            if os.path.exists(target) and not os.path.exists(
                    target + ".crdownload"):
                with open(target, "rb") as downloaded:
                    return downloaded.read()
            time.sleep(0.05)
        sys.exit(f"no download of {name}")

    def console_errors(self):
        return [entry for entry in self.driver.get_log("browser")
                if entry["level"] in ("SEVERE", "ERROR")]


def random_folder(root, rng):
    """Clips in folders of mixed case, some cut, named in a list with DOS
    line ends in another case than on the disk; returns the list's path
    from root's parent."""
    clips = os.path.join(root, "Clips", "Sub")
    os.makedirs(clips)
    names = []
    for number in range(40):
        name = f"Clip{number:02d}"
        frames = rng.choice([10, 800, 4000, 30000, 60000])
        data = wav(rng.choice([8000, 11025]), rng.choice([8, 16]),
                   rng.choice([1, 2]), frames)
        with open(os.path.join(clips, name + ".wav"), "wb") as clip:
            clip.write(data)
        names.append(f"CLIPS\\SUB\\{name.upper()}")
    rng.shuffle(names)
    names += names[:5]  # a clip listed twice
    with open(os.path.join(root, "RANDOM.LST"), "wb") as listing:
        listing.write(b"".join(n.encode() + b"\r\n" for n in names))
    return os.path.basename(root) + "/RANDOM.LST"


def pack_like_native(page, sonabind, folder, list_path, label):
    """Packs list_path of folder in the page and natively: the page's bank,
    after checking it and the messages against the tool's."""
    page.choose_folder(folder)
    page.choose_list(list_path)
    page.press("pack-button")
    text, warnings = page.messages()
    work = tempfile.mkdtemp()
    copy = os.path.join(work, os.path.basename(folder))
    shutil.copytree(folder, copy)
    status, out, err = native(sonabind, [os.path.basename(list_path)], copy)
    expect(text == out, f"{label}: the page prints what the tool prints:"
           f" {text!r} against {out!r}")
    expect(warnings == err, f"{label}: the page's messages are the tool's:"
           f" {warnings} against {err}")
    expect(f"(exit status {status})" in page.element("messages").text,
           f"{label}: the page shows the tool's exit status {status}")
    built = page.download("bank-download")
    with open(os.path.join(copy, "MORSE.DAT"), "rb") as bank:
        expect(built == bank.read(), f"{label}: the bank equals the tool's")
    return built, copy


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    page_path, sonabind, sonadump, example, out_dir = (
        os.path.abspath(a) for a in sys.argv[1:])
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp()
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    driver = browser()
    try:
        page = Page(driver, page_path, downloads)

        # The bundled example, and a random folder.
        folder = os.path.join(work, "example")
        shutil.copytree(example, folder)
        if os.path.exists(os.path.join(folder, "MORSE.DAT")):
            os.remove(os.path.join(folder, "MORSE.DAT"))
        pack_like_native(page, sonabind, folder, "example/MORSE.LST",
                         "example")
        rng = random.Random(17)
        random_root = os.path.join(work, "Random")
        list_path = random_folder(random_root, rng)
        bank, copy = pack_like_native(page, sonabind, random_root, list_path,
                                      "random folder")

        # A missing clip stops the run as the tool's does, and the check
        # of the list tells it beforehand as sonabind --check does.
        with open(os.path.join(random_root, "MISSING.LST"), "wb") as listing:
            listing.write(b"CLIPS\\SUB\\CLIP01\r\nCLIPS\\NOSUCH\r\n")
        pack_like_native(page, sonabind, random_root, "Random/MISSING.LST",
                         "missing clip")
        expect("Couldn't find CLIPS\\NOSUCH.WAV!" in
               page.element("messages").text, "a missing clip is told")
        page.press("check-list-button")
        text, warnings = page.messages()
        status, out, err = native(sonabind, ["--check", "MISSING.LST"],
                                  random_root)
        expect(status == 1 and text == out and warnings == err and
               "(exit status 1)" in page.element("messages").text,
               f"the list's check is sonabind --check's: {text!r} {warnings}"
               f" against {out!r} {err}")

        # The listening page of a bank with every kind of clip.
        mixed = os.path.join(work, "Mixed")
        os.makedirs(mixed)
        make_mixed_clips(mixed)
        mixed_bank, mixed_copy = pack_like_native(
            page, sonabind, mixed, "Mixed/MIXED.LST", "mixed clips")
        mixed_bank_path = os.path.join(mixed_copy, "MORSE.DAT")
        page.choose_bank(mixed_bank_path)
        page.press("show-button")
        shown = page.download("page-download")
        _, native_page, _ = native(sonadump,
                                   ["--html", "MORSE.DAT", "MIXED.LST"],
                                   mixed_copy)
        expect(shown.decode() == native_page,
               "the listening page is the one sonadump --html writes")
        driver.set_window_size(1280, 1500)
        driver.save_screenshot(os.path.join(out_dir, "sonabind_html.png"))
        driver.set_window_size(1280, 900)
        frame = page.element("listening")
        driver.switch_to.frame(frame)
        rows = driver.execute_script(
            "return document.querySelectorAll('tbody tr').length")
        expect(rows == 6, f"the shown page has a row per record: {rows}")
        names = driver.execute_script(
            "return [...document.querySelectorAll('td.name')]"
            ".map(c => c.textContent)")
        expect(any(HOSTILE in name for name in names) and
               not driver.execute_script(
                   "return document.querySelector('img') !== null"),
               "the name that holds markup is shown as text")
        driver.switch_to.default_content()
        saved = os.path.join(work, "shown.html")
        with open(saved, "wb") as out:
            out.write(shown)
        # The players, as --json tells their lengths, in the same browser.
        _, records, _ = native(sonadump, ["--json", "MORSE.DAT", "MIXED.LST"],
                               mixed_copy)
        failures.extend(check_page(driver, saved,
                                   [json.loads(line)
                                    for line in records.splitlines()],
                                   "shown page"))
        page = Page(driver, page_path, downloads)

        # The check finds a changed clip, as sonadump does.
        page.choose_folder(random_root)
        page.choose_list(list_path)
        page.choose_bank(os.path.join(copy, "MORSE.DAT"))
        changed = os.path.join(random_root, "Clips", "Sub", "Clip07.wav")
        with open(changed, "r+b") as clip:
            clip.seek(60)
            clip.write(b"\x55\x66")
        shutil.copy(changed, os.path.join(copy, "Clips", "Sub"))
        page.choose_folder(random_root)
        page.choose_list(list_path)
        page.press("check-button")
        text, warnings = page.messages()
        status, out, err = native(sonadump, ["MORSE.DAT", "RANDOM.LST"], copy)
        expect(status == 1 and text == out and warnings == err,
               f"the check tells what sonadump tells: {text!r} {warnings}"
               f" against {out!r} {err}")
        expect("(exit status 1)" in page.element("messages").text,
               "the check fails")

        # The zip rebuilds the bank with the native tool.
        told = page.press("extract-button")
        expect("(exit status 0)" in told, f"the extraction succeeds: {told}")
        archive = page.download("zip-download")
        unpacked = os.path.join(work, "unzipped")
        zip_path = os.path.join(work, "bank.zip")
        with open(zip_path, "wb") as out:
            out.write(archive)
        with zipfile.ZipFile(zip_path) as files:
            files.extractall(unpacked)
        status, _, err = native(sonabind, ["MORSE.LST"],
                                os.path.join(unpacked, "MORSE"))
        with open(os.path.join(unpacked, "MORSE", "MORSE.DAT"), "rb") as rebuilt:
            expect(status == 0 and rebuilt.read() == bank,
                   f"the zip's clips rebuild the bank: {err}")

        errors = page.console_errors()
        expect(not errors, f"no console error: {errors}")
        measure(driver, page_path, downloads, sonabind, work)
    finally:
        driver.quit()
    if failures:
        sys.exit(f"{len(failures)} failures")
    print("sonabind.html: every check passed")


def measure(driver, page_path, downloads, sonabind, work):
    """Times and memory, printed for the record, not asserted."""
    for size, label in ((20000, "1,000 clips of 20,000 bytes"),
                        (50000, "1,000 clips of 50,000 bytes")):
        root = os.path.join(work, f"Bench{size}")
        os.makedirs(root)
        body = os.urandom(size - 44)
        with open(os.path.join(root, "BENCH.LST"), "wb") as listing:
            for number in range(1000):
                with open(os.path.join(root, f"C{number:04d}.WAV"), "wb") as c:
                    c.write(wav(8000, 8, 1, 0)[:44] + body)
                listing.write(f"C{number:04d}\r\n".encode())
        native_ms = []
        for _ in range(5):
            started = time.perf_counter()
            native(sonabind, ["BENCH.LST"], root)
            native_ms.append((time.perf_counter() - started) * 1000)
        page = Page(driver, page_path, downloads)
        page.choose_folder(root)
        page.choose_list(f"Bench{size}/BENCH.LST")
        page_ms = []
        for _ in range(5):
            page.press("pack-button")
            page_ms.append(driver.execute_script("return lastRun.milliseconds"))
        heap = driver.execute_script(
            "return [lastRun.heapBytes, performance.memory.usedJSHeapSize]")
        browser_ms = [browser_reading(driver) for _ in range(5)]
        print(f"{label}: page {sorted(page_ms)[2]:.1f} ms, native"
              f" {sorted(native_ms)[2]:.1f} ms, the browser reading the"
              f" same files at once in a worker {sorted(browser_ms)[2]:.1f}"
              f" ms (medians of 5); the engine's memory"
              f" {heap[0] / 2**20:.1f} MiB, the page's JS heap"
              f" {heap[1] / 2**20:.1f} MiB")


def browser_reading(driver):
    """The yardstick of the page's speed: the browser itself reading the
    chosen files' first 50,000 bytes, all asked for at once, in a worker as
    the engine's, in milliseconds."""
    driver.set_script_timeout(120)
    return driver.execute_async_script(
        "const done = arguments[0];"
        "const source = 'onmessage = async (e) => {"
        " const started = performance.now();"
        " await Promise.all(e.data.map((f) => f.slice(0, 50000)"
        ".arrayBuffer()));"
        " postMessage(performance.now() - started); };';"
        "const url = URL.createObjectURL(new Blob([source]));"
        "const worker = new Worker(policy.createScriptURL(url));"
        "worker.onmessage = (e) => { worker.terminate(); done(e.data); };"
        "worker.postMessage(Array.from(folderFiles.values()));")


if __name__ == "__main__":
    main()
