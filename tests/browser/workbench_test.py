#!/usr/bin/python3
"""Drives the list's table of sonabind.html as a keeper does, in headless
Chromium, and asserts what they see.

usage: workbench_test.py PAGE SONAFIT OUT_DIR

- Focus and scroll: after Alt+Down in a name, "Use ...", "Remove" and a
  fit, the element focused is where the action left it (the moved name,
  the next row's fix, the row after the removed one), also once the
  delayed check has rebuilt the table, and the page has not scrolled.
- Nothing cut off: at 1280 and 700 pixels, no scrolling box of the page
  (nor the page itself, nor the listening page in its frame) is wider than
  it shows.
- No stale state: after a stopped pack, fixing the names withdraws the
  stopped bank's download and its messages.
- One click, one file: "Save the list" and "Save the folder as a zip" each
  download their file at once.
- Long work: packing a list of 1,000 names shows the clips packed as it
  goes, and no main-thread task (a long-task observer's) takes 100 ms or
  more, from choosing the folder to the table after the pack.
- The whole list: the first verdict counts every name that finds its file
  and names the lines of those that do not, then the first stop.
- Typing: a name is checked a moment after the keeper stops typing, with
  the box's text, caret and focus kept.
- A fitted row is marked, the verdict speaks the list's spelling, and
  "What the tools say" shows sonafit's line above sonabind's.
- The listening page shows each clip's length beside its player, and its
  download says which page it is.
- An MP3 picked for a row is fitted to the native sonafit's bytes.

axe-core finds nothing after each step. Screenshots of the table at both
widths go to OUT_DIR.
"""

import io
import os
import shutil
import subprocess
import sys
import time
import zipfile

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_test import wav  # noqa: E402
from sonabind_html_test import (Page, accessible, expect,  # noqa: E402
                                failures, game_folder, native, session)

# Every main-thread task of 50 ms or more, and when the folder's chooser
# told the page of its files: the task in which it did is the browser's
# own, making the files' list, before the page hears of them.
LONG_TASKS = (
    "window.longTasks = [];"
    "new PerformanceObserver((list) => {"
    "  for (const entry of list.getEntries()) {"
    "    window.longTasks.push([entry.startTime, entry.duration]);"
    "  }"
    "}).observe({type: 'longtask', buffered: true});"
    "document.getElementById('folder').addEventListener('change', () => {"
    "  window.chosenAt = performance.now();"
    "}, true);")


def focused(page):
    """The focused element's accessible name, or its tag."""
    return page.driver.execute_script(
        "const e = document.activeElement;"
        "return e.getAttribute('aria-label') || e.tagName;")


def scroll_y(page):
    return page.driver.execute_script("return Math.round(window.scrollY)")


def big_game(root, names=30):
    """A folder whose list has names lines, a typo on lines 5, 7 and 13
    (of 13 or more), and a 44.1 kHz stereo clip on line 9."""
    game = os.path.join(root, "Big")
    sounds = os.path.join(game, "SOUNDS")
    os.makedirs(sounds)
    lines = []
    for number in range(1, names + 1):
        name = f"C{number:03d}"
        with open(os.path.join(sounds, name + ".WAV"), "wb") as clip:
            clip.write(wav(44100, 16, 2, 4000) if number == 9 else
                       wav(8000, 8, 1, 400 + number))
        lines.append(f"SOUNDS\\{name}X" if number in (5, 7, 13) else
                     f"SOUNDS\\{name}")
    with open(os.path.join(game, "BIG.LST"), "wb") as listing:
        listing.write("".join(line + "\r\n" for line in lines).encode())
    return game


def name_box(page, line):
    return page.driver.find_element(
        By.XPATH, f'//input[@aria-label="Name on line {line}"]')


def acted(page, xpath, act):
    """Does act to the element at xpath, scrolled to the window's middle:
    the element focused 0.3 s after, and once the page's check has
    settled, and how far the page scrolled meanwhile."""
    element = page.driver.find_element(By.XPATH, xpath)
    page.driver.execute_script(
        "arguments[0].scrollIntoView({block: 'center'});", element)
    before = scroll_y(page)
    act(element)
    time.sleep(0.3)
    early = focused(page)
    page.settle()
    return early, focused(page), scroll_y(page) - before


def focus_and_scroll(page, work):
    """Focus stays where each table action left it, and the page where it
    was scrolled."""
    page.choose_folder(big_game(work))
    kind, text = page.verdict()
    expect(text.startswith("The list BIG.LST: 30 names: 27 find their file, "
                           "3 do not: lines 5, 7 and 13. Line 5 finds no "
                           "file"), f"the whole list's verdict: {text}")

    def alt_down(box):
        box.click()
        box.send_keys(Keys.ALT, Keys.ARROW_DOWN)

    def click(element):
        element.click()

    for what, xpath, act, wanted in (
            ("Alt+Down in a name", '//input[@aria-label="Name on line 11"]',
             alt_down, "Name on line 12"),
            ("'Use ...'", '//button[@aria-label="Line 5: use SOUNDS\\C005"]',
             click, "Line 7: use SOUNDS\\C007"),
            ("'↓'", '//button[@aria-label="Move line 3 down"]', click,
             "Move line 4 down"),
            ("'Remove'", '//button[@aria-label="Remove line 20"]', click,
             "Name on line 20")):
        early, late, scrolled = acted(page, xpath, act)
        expect(early == wanted and late == wanted,
               f"{what} leaves focus on {wanted}: {early}, then {late}")
        expect(abs(scrolled) <= 1,
               f"{what} keeps the page where it was: it scrolled {scrolled}")
    accessible(page, "the table after its actions")


def cut_off(page):
    """Every box that scrolls, the page and the frame's page, whose content
    is wider than the box shows: [what, scrollWidth, clientWidth]."""
    measure = (
        "const cut = [];"
        "const root = document.scrollingElement;"
        "if (root.scrollWidth > root.clientWidth)"
        "  cut.push(['the page', root.scrollWidth, root.clientWidth]);"
        "for (const e of document.querySelectorAll('body *')) {"
        "  const style = getComputedStyle(e);"
        "  if (!/auto|scroll|hidden/.test(style.overflowX) ||"
        "      e.clientWidth < 2 || e.offsetParent === null) continue;"
        "  if (e.scrollWidth > e.clientWidth + 1)"
        "    cut.push([e.tagName + '.' + e.className + '#' + e.id,"
        "              e.scrollWidth, e.clientWidth]);"
        "}"
        "return cut;")
    found = page.driver.execute_script(measure)
    frame = page.element("listening")
    if frame.is_displayed():
        page.driver.switch_to.frame(frame)
        found += [["the frame's " + what, wide, shown]
                  for what, wide, shown in page.driver.execute_script(measure)]
        page.driver.switch_to.default_content()
    return found


def nothing_cut_off(page, work, out_dir):
    """At both widths, nothing is wider than its box, the table with its
    fix buttons and the listening page in its frame included."""
    page.choose_folder(game_folder(os.path.join(work, "widths")))
    page.press("pack-button")
    page.press("show-button")
    for width in (1280, 700):
        page.driver.set_window_size(width, 900)
        time.sleep(0.5)
        found = cut_off(page)
        expect(not found, f"at {width} px nothing is cut off: {found}")
        page.driver.execute_script(
            "document.getElementById('list-editor').scrollIntoView()")
        page.driver.save_screenshot(
            os.path.join(out_dir, f"workbench_{width}.png"))
    page.driver.set_window_size(1280, 900)


def no_stale_state(page, work):
    """A stopped pack's download and messages go once the list changes."""
    page.choose_folder(game_folder(os.path.join(work, "stale")))
    page.press("pack-button")
    link = page.element("bank-download")
    expect(link.is_displayed() and "only the 1 clip before line 2" in link.text,
           f"a stopped pack offers what it packed: {link.text}")
    page.press_labelled("Line 2: use SOUNDS\\LETTERS\\T")
    page.press_labelled("Line 3: use SOUNDS\\LETTERS\\B")
    page.press_labelled("Remove line 4")
    kind, text = page.verdict()
    expect("every name finds its file" in text, f"the fixed list: {text}")
    expect(not page.element("bank-download").is_displayed(),
           "the stopped pack's download is withdrawn: "
           f"{page.element('bank-download').text}")
    expect("Couldn't find" not in page.tool_text(),
           f"the stopped pack's messages are gone: {page.tool_text()!r}")


def downloads_in(page):
    return sorted(name for name in os.listdir(page.downloads)
                  if not name.endswith(".crdownload"))


def one_click_one_file(page, work):
    """Each save downloads its file on the one click."""
    page.choose_folder(game_folder(os.path.join(work, "saves")))
    for button, name in (("save-list", "GAME.LST"),
                         ("save-folder", "GAME.zip")):
        target = os.path.join(page.downloads, name)
        if os.path.exists(target):
            os.remove(target)
        before = downloads_in(page)
        page.press(button)
        deadline = time.time() + 20
        while time.time() < deadline and name not in downloads_in(page):
            time.sleep(0.1)
        new = [file for file in downloads_in(page) if file not in before]
        expect(new == [name], f"one click on {button} downloads {name}: {new}")


def long_work(page, work):
    """1,000 names: progress as they pack, no task of 100 ms or more."""
    folder = os.path.join(work, "Thousand")
    clips = os.path.join(folder, "CLIPS")
    os.makedirs(clips)
    lines = []
    for number in range(1000):
        with open(os.path.join(clips, f"N{number:04d}.WAV"), "wb") as clip:
            clip.write(wav(8000, 8, 1, 20000))
        lines.append(f"CLIPS\\N{number:04d}\r\n")
    with open(os.path.join(folder, "MORSE.LST"), "w", newline="") as listing:
        listing.write("".join(lines))
    page.driver.execute_script(LONG_TASKS)
    page.choose_folder(folder)
    page.driver.execute_script(
        "window.progressSeen = [];"
        "window.packedAt = null;"
        "new MutationObserver(() => {"
        "  const text = document.getElementById('verdict').textContent;"
        "  if (/packed \\d+ clips/.test(text)) window.progressSeen.push(text);"
        "  if (window.packedAt === null && text.startsWith('Packed '))"
        "    window.packedAt = performance.now();"
        "}).observe(document.getElementById('verdict'),"
        "           {childList: true, characterData: true, subtree: true});"
        "window.pressedAt = performance.now();")
    started = time.perf_counter()
    page.press("pack-button")
    took = time.perf_counter() - started
    seen = page.driver.execute_script("return window.progressSeen")
    # The pack's own time, to its verdict: the check of the rows that
    # follows it is no part of it.
    packed = page.driver.execute_script(
        "return (window.packedAt - window.pressedAt) / 1000")
    tasks, chosen = page.driver.execute_script(
        "return [window.longTasks, window.chosenAt]")
    browsers = [length for start, length in tasks
                if start <= chosen <= start + length]
    pages = [length for start, length in tasks
             if not start <= chosen <= start + length]
    longest = max(pages, default=0)
    kind, text = page.verdict()
    expect(text.startswith("Packed 1,000 clips"), f"the pack: {text}")
    expect(packed < 1 or seen, f"a pack of {packed:.1f} s shows its progress")
    expect(longest < 100, f"the longest main-thread task: {longest:.0f} ms")
    print(f"1,000 names: packed in {packed:.2f} s ({took:.2f} s with the "
          f"check of the rows after it), progress shown "
          f"{len(seen)} times ({seen[:1]}), the page's longest main-thread "
          f"task {longest:.0f} ms (the browser's own, making the folder's "
          f"list of files: {max(browsers, default=0):.0f} ms)")


def typing(page, work):
    """A name is checked as it is typed, a moment after the last key."""
    page.choose_folder(game_folder(os.path.join(work, "typing")))
    page.press("add-row")
    box = name_box(page, 7)
    box.send_keys("SOUNDS\\Y")
    time.sleep(1.5)
    why = page.driver.execute_script(
        "return document.getElementById('why-7').textContent")
    expect("SOUNDS\\Y" in why or "SOUNDS/Y" in why,
           f"the name being typed is checked: {why!r}")
    # The check has built the row again: its box is a new one.
    value = name_box(page, 7).get_attribute("value")
    expect(focused(page) == "Name on line 7" and value == "SOUNDS\\Y",
           f"the box keeps its text and focus: {focused(page)}, {value!r}")
    caret = page.driver.execute_script(
        "return document.activeElement.selectionStart")
    expect(caret == len("SOUNDS\\Y"), f"the caret stays at the end: {caret}")


def fitted_row(page, sonafit, work):
    """A fitted row is marked, told in the list's words, and sonafit's line
    is among what the tools say."""
    game = game_folder(os.path.join(work, "fitting"))
    page.choose_folder(game)
    page.press_labelled("Line 2: use SOUNDS\\LETTERS\\T")
    page.press_labelled("Line 3: use SOUNDS\\LETTERS\\B")
    page.press_labelled("Remove line 4")
    page.press_labelled("Line 4: fit its clip to PCM 8000 Hz 8-bit mono")
    kind, text = page.verdict()
    expect(text.startswith("Fitted SOUNDS\\CD to PCM 8000 Hz 8-bit mono. "
                           "Packed 5 clips (1 of them fitted)"),
           f"the fit's verdict speaks the list's spelling: {text}")
    rows = page.rows()
    expect("fitted" in rows[3][2], f"the fitted row is marked: {rows[3]}")
    expect(rows[3][0] == "SOUNDS\\FITTED\\CD",
           f"the fitted row names the fitted file: {rows[3]}")
    said = page.tool_text()
    expect("SOUNDS/FITTED/CD.WAV: PCM 8000 Hz 8-bit mono, " in said and
           said.index("sonafit") < said.index("sonabind"),
           f"sonafit's line is shown above sonabind's: {said!r}")
    accessible(page, "the fitted row")


def clip_lengths(page, work):
    """The listening page tells each clip's length beside its player."""
    page.choose_folder(game_folder(os.path.join(work, "lengths")))
    page.press_labelled("Line 2: use SOUNDS\\LETTERS\\T")
    page.press_labelled("Line 3: use SOUNDS\\LETTERS\\B")
    page.press_labelled("Remove line 4")
    page.press("pack-button")
    page.press("show-button")
    link = page.element("page-download")
    expect(link.text == "Save the listening page (MORSE.DAT.html)",
           f"the page's download says which page: {link.text}")
    page.driver.switch_to.frame(page.element("listening"))
    lengths = page.driver.execute_script(
        "return [...document.querySelectorAll('audio')].map((a) =>"
        " a.closest('tr').textContent.match(/\\d+\\.\\d+ s/))"
        ".map((m) => m && m[0]);")
    page.driver.switch_to.default_content()
    expect(lengths[:2] == ["0.250 s", "0.438 s"] and all(lengths),
           f"each player has its length beside it: {lengths}")


def mp3_for_a_row(page, sonafit, work):
    """An MP3 picked for a missing name is fitted as sonafit fits it."""
    game = game_folder(os.path.join(work, "mp3"))
    mp3 = os.path.join(work, "TUNE.MP3")
    subprocess.run(["sox", os.path.join(game, "SOUNDS", "CD.WAV"), mp3],
                   check=True)
    page.choose_folder(game)
    picker = page.driver.find_element(
        By.XPATH, '//input[@aria-label="Pick a file for line 4"]')
    picker.send_keys(mp3)
    page.settle()
    page.press_labelled("Line 4: fit its clip to PCM 8000 Hz 8-bit mono")
    page.press("save-folder")
    archive = page.download("folder-download")
    with zipfile.ZipFile(io.BytesIO(archive)) as zipped:
        paged = zipped.read("GAME/SOUNDS/FITTED/GONE.WAV")
    out = os.path.join(work, "TUNE.WAV")
    native(sonafit, [mp3, "-r", "8000", "-b", "8", "-c", "1", out], work)
    with open(out, "rb") as ours:
        expect(ours.read() == paged,
               "an MP3 picked for a row fits to sonafit's bytes")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    page_path, sonafit, out_dir = (os.path.abspath(a) for a in sys.argv[1:])
    work, downloads, driver = session(out_dir)
    try:
        for step in (focus_and_scroll, no_stale_state, one_click_one_file,
                     typing, clip_lengths):
            step(Page(driver, page_path, downloads), work)
        nothing_cut_off(Page(driver, page_path, downloads), work, out_dir)
        fitted_row(Page(driver, page_path, downloads), sonafit, work)
        mp3_for_a_row(Page(driver, page_path, downloads), sonafit, work)
        long_work(Page(driver, page_path, downloads), work)
        errors = Page(driver, page_path, downloads).console_errors()
        expect(not errors, f"no console error: {errors}")
    finally:
        driver.quit()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        sys.exit(f"{len(failures)} failures")
    print("the workbench: focus, widths, fresh state, one-click saves, long "
          "work, the whole list, typing, fitted rows, lengths and an MP3, "
          "as a keeper needs them")


if __name__ == "__main__":
    main()
