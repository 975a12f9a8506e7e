#!/usr/bin/python3
"""Judges the browser edition, sonabind.html, in headless Chromium driven
through Selenium, against the native tools.

usage: sonabind_html_test.py PAGE SONABIND SONADUMP SONAFIT EXAMPLE_DIR OUT_DIR

With the network off and the page opened from file://, it packs the bundled
example and a folder of random clips and compares each bank, and the
messages, with the native tool's; a stopped pack says where and why in its
verdict and offers its bank for what it is; the list's check is sonabind
--check's; the listening page is sonadump --html's and its frame grows with
its rows; a bank's check and extraction (named by the list) are sonadump's.
Then a keeper's folder with a typo, a name that ends in a blank and a
44.1 kHz stereo clip among 8-bit ones is fixed in the page alone: the
names taken from the suggestions, a row removed and one moved, the odd clip
fitted (to the bytes that the native sonafit gives it), the list saved as
DOS text and the folder saved as a zip that the native sonabind packs into
the page's bank. Every format that sonafit reads (clips.py) fits in the
page to the native sonafit's bytes. The page's own advice (the code page's menu, "Choose a
folder…"), the default list and "Another list…" are checked too, axe-core
finds no violation on the page after each step nor on a listening page,
and no step logs a console error under the page's policy. Screenshots at
1280 and 700 pixels go to OUT_DIR, with the times of packing and fitting
in the page beside the native tools' and the browser's own reading.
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
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "fit"))
from page_test import browser, check_page, make_mixed_clips, wav  # noqa: E402
import clips  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
AXE = os.path.join(HERE, "node_modules", "axe-core", "axe.min.js")

failures = []




def pictured(page, out_dir, name):
    """Saves the page as it stands, 1280 and 700 pixels wide, as NAME.png
    and NAME_700.png, to be looked at: nothing may be cut off at either."""
    for width, file_name in ((1280, name + ".png"), (700, name + "_700.png")):
        page.driver.set_window_size(width, 1500)
        page.driver.save_screenshot(os.path.join(out_dir, file_name))
        expect(page.driver.execute_script(
            "return document.documentElement.scrollWidth <= window.innerWidth"),
            f"{name}: nothing is cut off at {width} pixels")
    page.driver.set_window_size(1280, 900)

def unzipped(archive, work, name):
    """Writes a downloaded zip into work as NAME.zip and unpacks it into
    work/NAME: returns that folder and the zip's names, sorted."""
    zip_path = os.path.join(work, name + ".zip")
    with open(zip_path, "wb") as saved:
        saved.write(archive)
    folder = os.path.join(work, name)
    with zipfile.ZipFile(zip_path) as files:
        files.extractall(folder)
        return folder, sorted(files.namelist())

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


def session(out_dir):
    """A folder to work in, the browser's downloads folder in it, and the
    browser; out_dir made for the screenshots."""
    if not os.path.exists(AXE):
        sys.exit(f"{os.path.basename(sys.argv[0])}: axe-core is missing: "
                 "npm ci --prefix tests/browser")
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp()
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    return work, downloads, browser()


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

    def settle(self):
        """Waits for the page's runs, the table's delayed check included."""
        for _ in range(2):
            time.sleep(0.45)
            WebDriverWait(self.driver, 180).until(lambda d: d.execute_script(
                "return !document.body.classList.contains('busy')"))

    def choose_folder(self, folder):
        chooser = self.element("folder")
        chooser.clear()  # a second choice would add to the first
        chooser.send_keys(folder)
        self.settle()

    def choose_files(self, paths):
        chooser = self.element("files")
        chooser.clear()
        chooser.send_keys("\n".join(paths))
        self.settle()

    def choose_list(self, path):
        Select(self.element("list")).select_by_value(path)
        self.settle()

    def choose_bank(self, path):
        chooser = self.element("bank-file")
        chooser.clear()
        chooser.send_keys(path)

    def press(self, button_id):
        self.element(button_id).click()
        self.settle()

    def press_labelled(self, label):
        """Presses the button of that accessible name (a row's fix)."""
        self.driver.find_element(
            By.XPATH, '//button[@aria-label="' + label + '"]').click()
        self.settle()

    def verdict(self):
        line = self.element("verdict")
        return line.get_attribute("class").split()[-1], line.text

    def messages(self):
        """The run's standard output and standard error, as the page
        shows them apart."""
        return self.driver.execute_script(
            "const out = document.getElementById('messages');"
            "const text = [], warnings = [];"
            "for (const node of out.childNodes) {"
            "  if (node.nodeType === 3) text.push(node.textContent);"
            "  else if (node.className === 'warning' || node.className === 'note')"
            "    warnings.push(node.textContent.replace(/\\n$/, ''));"
            "}"
            "return [text.join(''), warnings];")

    def tool_text(self):
        return self.element("messages").get_attribute("textContent")

    def rows(self):
        """The list's table: each row's name and what its cells say."""
        return self.driver.execute_script(
            "return [...document.querySelectorAll('#list-table tbody tr')]"
            ".map(r => [r.querySelector('input[type=text]').value,"
            " r.cells[2].textContent, r.cells[4].textContent,"
            " r.className]);")

    def download(self, link_id):
        """Clicks a download link; the file's bytes and its name."""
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
                time.sleep(0.1)
                with open(target, "rb") as downloaded:
                    return downloaded.read()
            time.sleep(0.05)
        sys.exit(f"no download of {name}")

    def console_errors(self):
        return [entry for entry in self.driver.get_log("browser")
                if entry["level"] in ("SEVERE", "ERROR")]


def axe_violations(driver):
    """What axe-core finds wrong in the document shown: id and nodes."""
    with open(AXE, encoding="utf-8") as source:
        driver.execute_script(source.read())
    driver.set_script_timeout(120)
    return driver.execute_async_script(
        "const done = arguments[0];"
        "axe.run(document, {resultTypes: ['violations']})"
        ".then(r => done(r.violations.map(v => v.id + ': ' +"
        " v.nodes.map(n => n.target.join(' ')).slice(0, 3).join(', '))))"
        ".catch(e => done(['axe failed: ' + e]));")


def accessible(page, step):
    found = axe_violations(page.driver)
    expect(not found, f"{step}: axe finds no violation: {found}")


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
    expect(f"(exit status {status})" in page.tool_text(),
           f"{label}: the page shows the tool's exit status {status}")
    built = page.download("bank-download")
    with open(os.path.join(copy, "MORSE.DAT"), "rb") as bank:
        expect(built == bank.read(), f"{label}: the bank equals the tool's")
    return built, copy


def game_folder(root):
    """A keeper's folder: GAME.LST with a typo (TT for T), a name that ends
    in a blank (B ), a 44.1 kHz stereo clip among 8-bit ones, and a line to
    remove (GONE); OLD.LST finds less. Returns the folder."""
    game = os.path.join(root, "Game")
    letters = os.path.join(game, "SOUNDS", "LETTERS")
    os.makedirs(letters)
    for index, name in enumerate(["A", "B", "E", "T"]):
        with open(os.path.join(letters, name + ".WAV"), "wb") as clip:
            clip.write(wav(8000, 8, 1, 2000 + 500 * index))
    with open(os.path.join(game, "SOUNDS", "CD.WAV"), "wb") as clip:
        clip.write(wav(44100, 16, 2, 9000))
    with open(os.path.join(game, "GAME.LST"), "wb") as listing:
        listing.write(b"SOUNDS\\LETTERS\\A\r\nSOUNDS\\LETTERS\\TT\r\n"
                      b"SOUNDS\\LETTERS\\B \r\nSOUNDS\\GONE\r\nSOUNDS\\CD\r\n"
                      b"SOUNDS\\LETTERS\\E\r\n")
    with open(os.path.join(game, "OLD.LST"), "wb") as listing:
        listing.write(b"SOUNDS\\NONE\r\n")
    return game


def fix_a_folder(page, sonabind, sonafit, work, out_dir):
    """The keeper's folder taken to a good bank and a saved folder with the
    page alone, each step against the native tools."""
    game = game_folder(work)
    page.choose_folder(game)
    expect(Select(page.element("list")).first_selected_option.text ==
           "Game/GAME.LST", "the default list is the one that finds most")
    kind, text = page.verdict()
    expect(kind == "bad" and text.startswith(
        "The list GAME.LST: 6 names: 3 find their file, 3 do not: lines 2, "
        "3 and 4. Line 2 finds no file") and
           "did you mean 'SOUNDS\\LETTERS\\T'?" in text,
           f"the folder's verdict counts the whole list, then names the first "
           f"stop and its fix: {text}")
    accessible(page, "the list's table")
    # The workbench as a keeper meets it, for the README.
    pictured(page, out_dir, "sonabind_html")
    page.press_labelled("Line 2: use SOUNDS\\LETTERS\\T")
    page.press_labelled("Line 3: use SOUNDS\\LETTERS\\B")
    page.press_labelled("Remove line 4")  # SOUNDS\GONE
    page.press_labelled("Move line 5 up")  # E before CD
    names = [row[0] for row in page.rows()]
    expect(names == ["SOUNDS\\LETTERS\\A", "SOUNDS\\LETTERS\\T",
                     "SOUNDS\\LETTERS\\B", "SOUNDS\\LETTERS\\E", "SOUNDS\\CD"],
           f"the table holds the names as fixed: {names}")
    kind, text = page.verdict()
    expect(kind == "warn" and "every name finds its file" in text and
           "1 of an odd format" in text, f"the edited list's verdict: {text}")
    accessible(page, "the fixed table")
    page.press_labelled("Line 5: fit its clip to PCM 8000 Hz 8-bit mono")
    kind, text = page.verdict()
    expect(kind == "ok" and text.startswith(
        "Fitted SOUNDS\\CD to PCM 8000 Hz 8-bit mono. Packed 5 clips "
        "(1 of them fitted) into MORSE.DAT"), f"the fit's verdict: {text}")
    expect(all(row[3] == "" for row in page.rows()),
           f"no row is missing or odd after the fit: {page.rows()}")
    expect(page.rows()[4][0] == "SOUNDS\\FITTED\\CD",
           f"the fitted row names the fitted file, as sonafit --list does: "
           f"{page.rows()[4]}")
    said = page.tool_text()
    expect("sonafit SOUNDS/CD.WAV -r 8000 -b 8 -c 1 SOUNDS/FITTED/CD.WAV" in
           said, f"the fit's command line is sonafit's own: {said!r}")
    bank = page.download("bank-download")
    accessible(page, "after fitting")

    page.press("save-list")
    listed = page.download("list-download")
    expect(listed == b"SOUNDS\\LETTERS\\A\r\nSOUNDS\\LETTERS\\T\r\n"
           b"SOUNDS\\LETTERS\\B\r\nSOUNDS\\LETTERS\\E\r\n"
           b"SOUNDS\\FITTED\\CD\r\n",
           f"the list is saved as DOS text, naming the fitted file: "
           f"{listed!r}")
    page.press("save-folder")
    archive = page.download("folder-download")
    expect(page.element("folder-download").get_attribute("download") ==
           "GAME.zip", "the folder's zip is named after the list")
    unpacked, _ = unzipped(archive, work, "game-unzipped")
    folder = os.path.join(unpacked, "GAME")
    with open(os.path.join(folder, "MORSE.DAT"), "rb") as saved:
        expect(saved.read() == bank, "the zip holds the page's bank")
    os.remove(os.path.join(folder, "MORSE.DAT"))
    status, _, err = native(sonabind, ["GAME.LST"], folder)
    with open(os.path.join(folder, "MORSE.DAT"), "rb") as rebuilt:
        expect(status == 0 and rebuilt.read() == bank,
               f"the saved folder packs natively into the page's bank: {err}")
    # The fitted clip in the zip is what the native sonafit makes of it,
    # where it puts it, and the clip it was fitted from is there too.
    status, out, err = native(sonafit, ["SOUNDS/CD.WAV", "-r", "8000", "-b",
                                        "8", "-c", "1"], game)
    expect(status == 0 and out.startswith("SOUNDS/FITTED/CD.WAV: "),
           f"the native sonafit names the fitted file as the page does: "
           f"{out} {err}")
    with open(os.path.join(game, "SOUNDS", "FITTED", "CD.WAV"), "rb") as ours, \
            open(os.path.join(folder, "SOUNDS", "FITTED", "CD.WAV"),
                 "rb") as paged:
        expect(ours.read() == paged.read(),
               "the page fits a clip to the bytes that sonafit gives it")
    shutil.rmtree(os.path.join(game, "SOUNDS", "FITTED"))
    with open(os.path.join(folder, "SOUNDS", "CD.WAV"), "rb") as source:
        expect(source.read() == wav(44100, 16, 2, 9000),
               "the zip holds the clip it was fitted from, as it was")
    with open(os.path.join(game, "SOUNDS", "CD.WAV"), "rb") as kept:
        expect(kept.read() == wav(44100, 16, 2, 9000),
               "the keeper's own clip is left as it was")


def advice_is_the_pages(page, work):
    """The page's advice names its own controls, and the menus do what
    they say."""
    # A name in code page 850 (Ð is 0xD1 there) finds its file there.
    folder = os.path.join(work, "Accents")
    os.makedirs(folder)
    with open(os.path.join(folder, "\u00d0.WAV"), "wb") as clip:
        clip.write(wav(8000, 8, 1, 100))
    with open(os.path.join(folder, "MORSE.LST"), "wb") as listing:
        listing.write(b"\xd1\r\n")
    with open(os.path.join(folder, "AAA.LST"), "wb") as listing:
        listing.write(b"\xd1\r\n\xd1\r\n")
    page.choose_folder(folder)
    expect(Select(page.element("list")).first_selected_option.text ==
           "Accents/MORSE.LST", "the folder's MORSE.LST is the default list")
    page.press("pack-button")
    _, text = page.verdict()
    expect("choose code page 850" in text and "SONABIND_CODEPAGE" not in text,
           f"the code page's advice is the page's menu: {text}")
    Select(page.element("code-page")).select_by_value("850")
    page.settle()
    page.press("pack-button")
    kind, text = page.verdict()
    expect(kind == "ok", f"with 850 chosen the name finds its file: {text}")
    # "Choose files…" takes no folders: names with folders are told so.
    loose = os.path.join(work, "Loose")
    os.makedirs(os.path.join(loose, "SUB"))
    with open(os.path.join(loose, "SUB", "A.WAV"), "wb") as clip:
        clip.write(wav(8000, 8, 1, 100))
    with open(os.path.join(loose, "LOOSE.LST"), "wb") as listing:
        listing.write(b"SUB\\A\r\n")
    page.choose_files([os.path.join(loose, "LOOSE.LST"),
                       os.path.join(loose, "SUB", "A.WAV")])
    advice = page.element("advice").text
    expect('need "Choose a folder…"' in advice,
           f"names with folders lead to Choose a folder: {advice!r}")
    # Another list joins the menu and is the one used.
    page.element("other-list").send_keys(os.path.join(folder, "AAA.LST"))
    page.settle()
    options = [option.text for option in
               Select(page.element("list")).options]
    expect("AAA.LST (chosen apart)" in options and
           page.element("pack-button").text == "Pack AAA.LST into MORSE.DAT",
           f"Another list… updates the menu: {options}")


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    page_path, sonabind, sonadump, sonafit, example, out_dir = (
        os.path.abspath(a) for a in sys.argv[1:])
    work, downloads, driver = session(out_dir)
    try:
        page = Page(driver, page_path, downloads)
        accessible(page, "the page at its start")

        # The bundled example, and a random folder.
        folder = os.path.join(work, "example")
        shutil.copytree(example, folder)
        if os.path.exists(os.path.join(folder, "MORSE.DAT")):
            os.remove(os.path.join(folder, "MORSE.DAT"))
        bank, _ = pack_like_native(page, sonabind, folder,
                                   "example/MORSE.LST", "example")
        kind, text = page.verdict()
        expect(kind == "ok" and text == "Packed 8 clips into MORSE.DAT (" +
               f"{len(bank):,} bytes).", f"the example's verdict: {text}")
        accessible(page, "after packing")
        rng = random.Random(17)
        random_root = os.path.join(work, "Random")
        list_path = random_folder(random_root, rng)
        bank, copy = pack_like_native(page, sonabind, random_root, list_path,
                                      "random folder")

        # A missing clip stops the run as the tool's does: the verdict says
        # where and why, and the bank's download what it holds.
        with open(os.path.join(random_root, "MISSING.LST"), "wb") as listing:
            listing.write(b"CLIPS\\SUB\\CLIP01\r\nCLIPS\\NOSUCH\r\n")
        pack_like_native(page, sonabind, random_root, "Random/MISSING.LST",
                         "missing clip")
        kind, text = page.verdict()
        expect(kind == "bad" and text.startswith(
            "Stopped at line 2: 'CLIPS\\NOSUCH.WAV' is not in the folder") and
            text.endswith("MORSE.DAT holds only the 1 clip before it."),
            f"a stop's verdict: {text}")
        link = page.element("bank-download")
        expect("only the 1 clip before line 2" in link.text and
               "partial" in link.get_attribute("class"),
               f"a partial bank is offered as what it is: {link.text}")
        pictured(page, out_dir, "after_stop")
        page.press("check-list-button")
        text, warnings = page.messages()
        status, out, err = native(sonabind, ["--check", "MISSING.LST"],
                                  random_root)
        expect(status == 1 and text == out and warnings == err and
               "(exit status 1)" in page.tool_text(),
               f"the list's check is sonabind --check's: {text!r} {warnings}"
               f" against {out!r} {err}")

        # The listening page of a bank with every kind of clip.
        mixed = os.path.join(work, "Mixed")
        os.makedirs(mixed)
        make_mixed_clips(mixed)
        mixed_bank, mixed_copy = pack_like_native(
            page, sonabind, mixed, "Mixed/MIXED.LST", "mixed clips")
        pictured(page, out_dir, "after_pack")
        page.choose_bank(os.path.join(mixed_copy, "MORSE.DAT"))
        page.press("show-button")
        shown = page.download("page-download")
        _, native_page, _ = native(sonadump,
                                   ["--html", "MORSE.DAT", "MIXED.LST"],
                                   mixed_copy)
        expect(shown.decode() == native_page,
               "the listening page is the one sonadump --html writes")
        frame_height = page.element("listening").size["height"]
        expect(frame_height >= 6 * 40,
               f"the frame grows with its 6 rows: {frame_height} pixels")
        pictured(page, out_dir, "after_show")
        accessible(page, "with the listening page")
        page.press("pack-button")
        expect(not page.element("listening").is_displayed() and
               not page.element("page-download").is_displayed(),
               "a new bank takes the old one's frame and page away")
        saved = os.path.join(work, "shown.html")
        with open(saved, "wb") as out:
            out.write(shown)
        # The players, as --json tells their lengths, in the same browser,
        # and the page alone under axe.
        _, records, _ = native(sonadump, ["--json", "MORSE.DAT", "MIXED.LST"],
                               mixed_copy)
        failures.extend(check_page(driver, saved,
                                   [json.loads(line)
                                    for line in records.splitlines()],
                                   "shown page"))
        accessible(Page(driver, saved, downloads), "the listening page")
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
        kind, text = page.verdict()
        expect(kind == "bad" and "differ" in text and "RANDOM.LST" in text,
               f"the check's verdict: {text}")
        pictured(page, out_dir, "after_check")

        # The zip, named by the list, rebuilds the bank natively.
        page.press("extract-button")
        archive = page.download("zip-download")
        expect(page.element("zip-download").get_attribute("download") ==
               "RANDOM-clips.zip", "the clips' zip is named after the list")
        pictured(page, out_dir, "after_extract")
        unpacked, names = unzipped(archive, work, "unzipped")
        native_x = os.path.join(work, "native-x")
        native(sonadump, ["-x", native_x, "MORSE.DAT", "RANDOM.LST"], copy)
        expect(names == sorted("RANDOM-clips/" + name
                               for name in os.listdir(native_x)),
               f"the zip's clips are named by the list as -x names them: "
               f"{names[:4]}")
        status, _, err = native(sonabind, ["MORSE.LST"],
                                os.path.join(unpacked, "RANDOM-clips"))
        with open(os.path.join(unpacked, "RANDOM-clips", "MORSE.DAT"),
                  "rb") as rebuilt:
            expect(status == 0 and rebuilt.read() == bank,
                   f"the zip's clips rebuild the bank: {err}")

        page = Page(driver, page_path, downloads)
        fix_a_folder(page, sonabind, sonafit, work, out_dir)
        page = Page(driver, page_path, downloads)
        advice_is_the_pages(page, work)
        fits_every_format(driver, page_path, downloads, sonafit, work)
        page = Page(driver, page_path, downloads)

        errors = page.console_errors()
        expect(not errors, f"no console error: {errors}")
        measure(driver, page_path, downloads, sonabind, sonafit, work)
    finally:
        driver.quit()
    if failures:
        sys.exit(f"{len(failures)} failures")
    print("sonabind.html: every check passed")


def measure(driver, page_path, downloads, sonabind, sonafit, work):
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
            page_ms.append(driver.execute_script(
                "return packRun.milliseconds"))
        heap = driver.execute_script(
            "return [packRun.heapBytes, performance.memory.usedJSHeapSize]")
        browser_ms = [browser_reading(driver) for _ in range(5)]
        print(f"{label}: page {sorted(page_ms)[2]:.1f} ms, native"
              f" {sorted(native_ms)[2]:.1f} ms, the browser reading the"
              f" same files at once in a worker {sorted(browser_ms)[2]:.1f}"
              f" ms (medians of 5); the engine's memory"
              f" {heap[0] / 2**20:.1f} MiB, the page's JS heap"
              f" {heap[1] / 2**20:.1f} MiB")
    # Fitting 60 seconds of 44.1 kHz stereo to 8 kHz, in the page and
    # natively.
    clip = os.path.join(work, "minute.wav")
    with open(clip, "wb") as out:
        out.write(wav(44100, 16, 2, 44100 * 60))
    started = time.perf_counter()
    native(sonafit, ["-f", clip, "-r", "8000", "-b", "8", "-c", "1",
                     os.path.join(work, "minute-fit.wav")], work)
    native_ms = (time.perf_counter() - started) * 1000
    Page(driver, page_path, downloads)
    fit_ms = page_fit_ms(driver, clip)
    print(f"fitting 60 s of 44.1 kHz stereo to 8 kHz 8-bit mono: page "
          f"{fit_ms:.0f} ms, native sonafit {native_ms:.0f} ms")


def fits_every_format(driver, page_path, downloads, sonafit, work):
    """Every format that sonafit reads, fitted in the page, gives the bytes
    that the native sonafit gives it."""
    folder = os.path.join(work, "formats")
    os.makedirs(folder)
    made = clips.make_format_clips(folder, seconds=0.5)
    page = Page(driver, page_path, downloads)
    chooser = driver.find_element(By.ID, "files")
    chooser.send_keys("\n".join(path for path, _ in made.values()))
    WebDriverWait(driver, 60).until(lambda d: d.execute_script(
        f"return folderFiles.size === {len(made)} && "
        "!document.body.classList.contains('busy')"))
    driver.set_script_timeout(120)
    same = []
    for name, (path, what) in made.items():
        for rate, bits, channels in ((8000, 8, 1), (22050, 16, 2)):
            paged = driver.execute_async_script(
                "const done = arguments[arguments.length - 1];"
                "const clip = [...folderFiles.values()].find("
                "  (file) => file.name === arguments[0]);"
                "run({op: 'fit', clip, format: {rate: arguments[1],"
                " bits: arguments[2], channels: arguments[3]}})"
                ".then(async (result) => done(result.fitted ? Array.from("
                "new Uint8Array(await result.fitted.arrayBuffer())) : null));",
                os.path.basename(path), rate, bits, channels)
            out = os.path.join(work, f"{name}-{rate}.wav")
            native(sonafit, ["-f", path, "-r", str(rate), "-b", str(bits),
                             "-c", str(channels), out], work)
            with open(out, "rb") as fitted:
                ours = fitted.read()
            if paged is not None and bytes(paged) == ours:
                same.append(name)
            else:
                expect(False, f"{what} to {rate} Hz {bits}-bit: the page "
                       f"gives {'no file' if paged is None else 'other bytes'}"
                       " than sonafit")
    print(f"fitting in the page: the native sonafit's bytes in {len(same)} "
          f"fits of {len(made)} formats")
    expect(not page.console_errors(), "no console error while fitting")


def page_fit_ms(driver, clip):
    """The engine's time to fit the clip, run as the page runs it."""
    chooser = driver.find_element(By.ID, "files")
    chooser.send_keys(clip)
    WebDriverWait(driver, 60).until(lambda d: d.execute_script(
        "return folderFiles.size === 1 && "
        "!document.body.classList.contains('busy')"))
    driver.set_script_timeout(120)
    return driver.execute_async_script(
        "const done = arguments[0];"
        "run({op: 'fit', clip: folderFiles.values().next().value,"
        " format: {rate: 8000, bits: 8, channels: 1}})"
        ".then((result) => done(result.milliseconds));")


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
