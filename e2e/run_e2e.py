#!/usr/bin/env python3
"""End-to-end tests of zum.exe as a person uses it: a real window on an X
display (Xvfb) under Wine, files dropped from the X side through XDND, notices
read from the open message boxes, keys and clicks through the X server.

  run_e2e.py --exe zum.exe --probe zum_probe.exe --xdnd xdnd_drop [--artifacts DIR]
             [--forms-tests zum_win32_tests.exe]
  run_e2e.py ... --timing MB --console zum [--zeros]
                                              (times a drop of MB megabytes
                                               through the window and through
                                               the console program, and the
                                               restore of its .zum)

Every case starts the program afresh in an empty working directory, in a
Japanese locale (code page 932); the notice cases run again in an English
(1252) and a Chinese (936) one. A failure stops the run with exit status 1 and
keeps the last screenshot.
"""

import argparse
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

SCREEN_W, SCREEN_H = 1024, 768
WINDOW_OUTER = (100, 100, 134, 156)
EX_STYLE = 0x00050000
WS_EX_ACCEPTFILES = 0x10
WS_CAPTION, WS_SYSMENU = 0x00C00000, 0x00080000
FRAME_BITS = WS_CAPTION | WS_SYSMENU | 0x00040000 | 0x00020000 | 0x00010000  # sizing frame, min, max boxes
NOTICE_NO_RESULT_DIR = "作成できるディレクトリは100個までです。"
NOTICE_COMPRESS_FAILED = "失敗したぁ！！"
NOTICE_PACK_FAILED = ("なぜだぁ！！", "結合ファイルの書きこみミスったぁ！！")
# Names as a user gives them, dropped together: each code page has a form of
# some of them only (表 is 95 5C in code page 932: its second byte is a
# backslash's). Python's codecs of the three code pages say which.
UNICODE_NAMES = ["日本語.txt", "表計算.txt", "café.txt", "smile😀.txt"]
CODECS = {932: "cp932", 1252: "cp1252", 936: "gbk"}
WINE_DLL_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d"
# Wine takes its ANSI code page from the locale. Every case runs in the first,
# the Japanese system the notices were written for; the notice cases run again
# in the others, whose code pages make other characters of the same bytes.
LOCALES = [("ja_JP.UTF-8", 932), ("en_US.UTF-8", 1252), ("zh_CN.UTF-8", 936)]

# Wine without a window manager draws its own caption when Decorated is off.
# The fonts-wine fonts sit where Wine looks for them, and the dialog faces
# map to IPA Gothic, so that a notice shows its Japanese text as glyphs.
PREFIX_REGISTRY = r"""REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Decorated"="N"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]
"MS Shell Dlg"="IPAGothic"
"MS Shell Dlg 2"="IPAGothic"
"Tahoma"="IPAGothic"
"MS UI Gothic"="IPAGothic"
"MS Gothic"="IPAGothic"
"MS PGothic"="IPAGothic"
"""


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run_wine(env, words, timeout):
    """Runs a Wine program and gives its exit status and output. The output
    goes through a file, not a pipe: a program that starts Wine's desktop
    process hands it its handles, and a pipe would then never reach its end."""
    with tempfile.TemporaryFile() as out:
        process = subprocess.Popen(["wine", *map(str, words)], env=env, stdout=out, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL)
        try:
            status = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            out.seek(0)
            raise subprocess.TimeoutExpired(process.args, timeout, output=out.read())
        out.seek(0)
        return status, out.read()


class Session:
    """The display, the prefix and the tools, shared by all cases."""

    def __init__(self, args, root):
        self.args = args
        self.root = root
        self.artifacts = args.artifacts
        self.xvfb = None
        self.env = None
        self.last_shot = None
        self.work_count = 0

    # --- the display and the prefix -------------------------------------
    def start_display(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24",
             "-wr", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        check(number.isdigit(), "Xvfb did not start")
        env = dict(os.environ)
        for key in list(env):
            if key.startswith("LC_"):
                del env[key]
        env.update({
            "DISPLAY": f":{number}",
            "WINEPREFIX": os.path.join(self.root, "prefix"),
            "WINEARCH": "win32",
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": WINE_DLL_OVERRIDES,
        })
        self.env = env
        self.use_locale(LOCALES[0][0])

    def use_locale(self, name):
        """The locale of every Wine program started from now on."""
        self.env.update({"LANG": name, "LC_ALL": name})
        self.locale = name

    def boot_prefix(self):
        locales = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().split()
        for name, _ in LOCALES:
            check(name.lower().replace("utf-8", "utf8") in locales,
                  f"the {name} locale is not generated (scripts/install-deps.sh does it)")
        # One boot before anything else, so that no two Wine processes race
        # to create the prefix and the wineserver's folder.
        subprocess.run(["wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=300)
        subprocess.run(["wineserver", "-w"], env=self.env, check=True, timeout=120)
        fonts = os.path.join(self.env["WINEPREFIX"], "drive_c", "windows", "Fonts")
        os.makedirs(fonts, exist_ok=True)
        for name in os.listdir("/usr/share/wine/fonts"):
            shutil.copy(os.path.join("/usr/share/wine/fonts", name), fonts)
        reg = os.path.join(self.root, "prefix.reg")
        with open(reg, "w", encoding="ascii", newline="\r\n") as f:
            f.write(PREFIX_REGISTRY)
        subprocess.run(["wine", "regedit", "/S", reg], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=120)
        subprocess.run(["wineserver", "-w"], env=self.env, check=True, timeout=120)
        # A server that stays up makes every later start quick.
        subprocess.run(["wineserver", "-p"], env=self.env, check=True, timeout=60)
        # The desktop process starts with the first program that asks for it.
        run_wine(self.env, [self.args.probe, "notices"], 120)

    def stop(self):
        if self.env is not None:
            subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        if self.xvfb is not None:
            self.xvfb.terminate()
            self.xvfb.wait()

    # --- tools ----------------------------------------------------------
    def probe(self, *words, timeout=60):
        status, output = run_wine(self.env, [self.args.probe, *words], timeout)
        fields = {}
        for line in output.decode("utf-8", "replace").splitlines():
            key, sep, value = line.strip().partition("=")
            if not sep:
                continue
            if key.endswith("_hex"):
                value = bytes.fromhex(value).decode("utf-8")
                key = key[:-4]
            if key in fields:
                fields[key] = (fields[key] if isinstance(fields[key], list) else [fields[key]]) + [value]
            else:
                fields[key] = value
        fields["status"] = status
        return fields

    def drop(self, *paths, at=None):
        x, y = at or self.client_point(60, 60)
        out = subprocess.run([self.args.xdnd, str(x), str(y), *map(os.path.abspath, paths)], env=self.env,
                             capture_output=True, text=True, timeout=60)
        check(out.returncode == 0, f"the drop of {paths} failed: {out.stderr.strip()}")

    def xdotool(self, *words):
        subprocess.run(["xdotool", *map(str, words)], env=self.env, check=True, timeout=30)

    def screenshot(self, name):
        path = os.path.join(self.artifacts, f"{name}.png")
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=60)
        self.last_shot = path
        ppm = subprocess.run(["convert", path, "ppm:-"], capture_output=True, check=True, timeout=60).stdout
        return Picture(ppm)

    def fresh_workdir(self):
        # No folder on the way holds ".zum" or ".zub": the paths dropped from
        # here must be classified by their own names only.
        self.work_count += 1
        path = os.path.join(self.root, f"work{self.work_count}")
        os.makedirs(path)
        return path

    # --- the program ----------------------------------------------------
    def start_zum(self, workdir):
        process = subprocess.Popen(["wine", self.args.exe], cwd=workdir, env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = self.wait_for_window()
        # In place is not yet listening: a drop needs the window's thread in
        # its message loop (xdnd_drop also waits for the X side to be ready).
        check(self.probe("idle", 30000).get("idle") == "1", "the new window's thread does not answer")
        # What it shows now is what it shows once started.
        self.window = self.wait_for_window()
        return process

    def wait_for_window(self, timeout=60.0):
        deadline = time.monotonic() + timeout
        info = {}
        while time.monotonic() < deadline:
            try:
                info = self.probe("window", 5000, timeout=20)
            except subprocess.TimeoutExpired:
                continue  # a probe started alongside a starting program can stall; ask again
            # Created with WS_MAXIMIZE and then shown normal: wait until the
            # normal placement has settled.
            if info.get("found") == "1" and parse_rect(info["outer"]) == WINDOW_OUTER:
                return info
            time.sleep(0.2)
        self.screenshot("window-never-appeared")
        raise Failure(f"the ZUM window never appeared in its place within {timeout:.0f} s: {info}")

    def client_point(self, x, y):
        left, top, _, _ = parse_rect(self.window["client"])
        return left + x, top + y

    def wait_exit(self, process, timeout=30):
        try:
            return process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            raise Failure("zum.exe did not end")

    def wait_batch(self, *files, timeout=120):
        """Until every file exists and the window's thread answers again."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if all(os.path.exists(f) for f in files) and self.probe("idle", 60000).get("idle") == "1":
                return
            time.sleep(0.1)
        raise Failure(f"the batch did not produce {files} within {timeout} s")


class Picture:
    def __init__(self, ppm):
        parts = ppm.split(maxsplit=4)
        check(parts[0] == b"P6" and parts[3] == b"255", "unexpected screenshot format")
        self.width, self.height = int(parts[1]), int(parts[2])
        self.data = parts[4]

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.data[at:at + 3])

    def pixels(self, left, top, width, height):
        for y in range(top, top + height):
            for x in range(left, left + width):
                yield x, y, self.pixel(x, y)


def parse_rect(text):
    return tuple(int(v) for v in text.split(","))


def cpu_ticks(pid):
    """User and system time of a process, in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def is_black(rgb):
    return rgb == (0, 0, 0)


def is_white(rgb):
    return min(rgb) >= 200


def sample_bmp(size, seed):
    """A file that starts like a BMP and compresses: the restored copy must
    come back as .bmp."""
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"abcdefghij") for _ in range(rng.randint(2, 9))) for _ in range(300)]
    body = bytearray(b"BM")
    while len(body) < size:
        body += rng.choice(words) + b" "
        if rng.random() < 0.05:
            body += bytes(rng.getrandbits(8) for _ in range(16))
    return bytes(body[:size])


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


# --- the cases ----------------------------------------------------------
def case_window(s):
    """The window: class and title ZUM, its place and styles, a black client
    area; WM_CLOSE ends the program with 0."""
    work = s.fresh_workdir()
    zum = s.start_zum(work)
    w = s.window
    check(w["class"] == "ZUM" and w["title"] == "ZUM", f"class {w['class']!r}, title {w['title']!r}")
    exstyle = int(w["exstyle"], 16)
    check(exstyle & EX_STYLE == EX_STYLE and exstyle & WS_EX_ACCEPTFILES, f"extended style {w['exstyle']}")
    left, top, width, height = parse_rect(w["client"])
    check(width > 0 and height > 0, f"client area {w['client']}")
    # The first painting may still be on its way to the X server.
    deadline = time.monotonic() + 5
    while True:
        shot = s.screenshot("window")
        not_black = [(x, y) for x, y, rgb in shot.pixels(left, top, width, height) if not is_black(rgb)]
        if not not_black or time.monotonic() > deadline:
            break
        time.sleep(0.3)
    check(not not_black, f"the client area is not black at {not_black[:5]}")
    # The screen around the window is white (-wr), so the black is the window's.
    check(is_white(shot.pixel(50, 50)), "the screenshot shows no white root window")
    style = int(w["style"], 16)
    check(style & FRAME_BITS == WS_CAPTION | WS_SYSMENU, f"style {w['style']}: caption and system menu only")
    check(os.listdir(work) == [], "a start without a drop wrote something")
    # With nothing queued the loop sleeps in its wait. (Wine runs the
    # program in the process it was started as.)
    with open(f"/proc/{zum.pid}/cmdline", "rb") as f:
        check(b"zum.exe" in f.read(), "the started process is not zum.exe")
    ticks = cpu_ticks(zum.pid)
    time.sleep(2.0)
    idle_ticks = cpu_ticks(zum.pid) - ticks
    check(idle_ticks <= 10, f"the idle window used {idle_ticks} clock ticks of CPU in 2 s")
    check(s.probe("close")["status"] == 0, "could not post WM_CLOSE")
    status = s.wait_exit(zum)
    check(status == 0, f"exit status {status} after WM_CLOSE")


def case_compress_then_restore(s, inputs):
    """A dropped file gives its .zum and pack.zub, with END on the screen; a
    later drop of that .zum gives the original bytes back as .bmp, and one of
    pack.zub gives them back under the dropped name."""
    original = os.path.join(inputs, "photo.bmp")
    with open(original, "wb") as f:
        f.write(sample_bmp(300_000, 1))
    work = s.fresh_workdir()
    zum = s.start_zum(work)
    s.drop(original)
    packed = os.path.join(work, "Result00", "photo.zum")
    s.wait_batch(packed, os.path.join(work, "Result00", "pack.zub"))
    check(sorted(os.listdir(os.path.join(work, "Result00"))) == ["pack.zub", "photo.zum"],
          f"Result00 holds {os.listdir(os.path.join(work, 'Result00'))}")
    check(os.path.getsize(packed) < os.path.getsize(original), "the .zum file is not smaller")

    left, top, width, height = parse_rect(s.window["client"])
    end_box = (left + 10, top + 10, 30, 14)
    deadline = time.monotonic() + 10
    while True:
        shot = s.screenshot("after-compress")
        white_in_end = sum(is_white(rgb) for _, _, rgb in shot.pixels(*end_box))
        below = [(x - left, y - top) for x, y, rgb in shot.pixels(left, top + 30, width, height - 30)
                 if not is_black(rgb)]
        above = [(x - left, y - top) for x, y, rgb in shot.pixels(left, top, width, 10) if not is_black(rgb)]
        if (white_in_end >= 20 and not below and not above) or time.monotonic() > deadline:
            break
        time.sleep(0.3)
    check(white_in_end >= 20, f"no white END at the top left ({white_in_end} white pixels)")
    check(not below and not above, f"the client area is not black around END: {(above + below)[:5]}")

    s.drop(packed)
    restored = os.path.join(work, "Result01", "photo.bmp")
    s.wait_batch(restored)
    check(os.listdir(os.path.join(work, "Result01")) == ["photo.bmp"],
          f"Result01 holds {os.listdir(os.path.join(work, 'Result01'))}")
    check(sha(restored) == sha(original), "the restored bytes differ from the original")

    s.drop(os.path.join(work, "Result00", "pack.zub"))
    extracted = os.path.join(work, "Result02", "photo.bmp")
    s.wait_batch(extracted)
    check(os.listdir(os.path.join(work, "Result02")) == ["photo.bmp"],
          f"Result02 holds {os.listdir(os.path.join(work, 'Result02'))}")
    check(sha(extracted) == sha(original), "the extracted entry differs from the original")
    check(s.probe("close")["status"] == 0, "could not post WM_CLOSE")
    check(s.wait_exit(zum) == 0, "exit status after WM_CLOSE")


def case_notice_and_nested_drop(s, inputs):
    """A dropped folder gives the notice; a drop made while it is open runs at
    once as its own batch in the next ResultNN."""
    folder = os.path.join(inputs, "folder")
    os.makedirs(folder, exist_ok=True)
    later = os.path.join(inputs, "later.txt")
    with open(later, "wb") as f:
        f.write(b"dropped while the notice was open\n" * 100)
    work = s.fresh_workdir()
    zum = s.start_zum(work)
    s.drop(folder)
    notice = s.probe("notice", 30000)
    s.screenshot(f"notice-{s.locale.split('.')[0]}")
    check(notice.get("found") == "1", "no notice after dropping a folder")
    check(notice["caption"] == "ERROR", f"notice caption {notice['caption']!r}")
    check(notice["text"] == NOTICE_COMPRESS_FAILED, f"notice text {notice['text']!r}")
    check(notice["owner"] == "0", "the notice has an owner window")
    check(notice["buttons"] == "1" and notice["ok_button"] == "1", f"notice buttons {notice.get('button')}")
    # Wine words the button in the locale's language, as Windows does.
    if s.locale == LOCALES[0][0]:
        check(notice["button"] == "OK", f"notice button {notice['button']!r}")
    check(notice["icon"] == "0", "the notice shows an icon")

    s.drop(later)
    nested = os.path.join(work, "Result01")
    s.wait_batch(os.path.join(nested, "later.zum"), os.path.join(nested, "pack.zub"))
    check(s.probe("notices")["open"] == "1", "the notice closed before the nested batch ended")
    check(os.listdir(os.path.join(work, "Result00")) == [], "the interrupted batch wrote before its notice closed")

    check(s.probe("notice", 5000, "ok").get("pressed") == "1", "could not press OK")
    deadline = time.monotonic() + 10
    while s.probe("notices")["open"] != "0":
        check(time.monotonic() < deadline, "the notice did not close on OK")
        time.sleep(0.2)
    s.probe("idle", 30000)
    check(os.listdir(os.path.join(work, "Result00")) == [], "a failed folder left files")
    check(sorted(os.listdir(work)) == ["Result00", "Result01"], f"work holds {os.listdir(work)}")
    check(s.probe("close")["status"] == 0, "could not post WM_CLOSE")
    check(s.wait_exit(zum) == 0, "exit status after WM_CLOSE")


def case_close_during_notice(s, inputs):
    """A close while a notice is open destroys the window; the interrupted
    batch still runs to its end, and then the program ends with 0."""
    folder = os.path.join(inputs, "folder")
    os.makedirs(folder, exist_ok=True)
    after = os.path.join(inputs, "after.txt")
    with open(after, "wb") as f:
        f.write(b"handled after the window has gone\n" * 50)
    work = s.fresh_workdir()
    zum = s.start_zum(work)
    s.drop(folder, after)
    check(s.probe("notice", 30000).get("found") == "1", "no notice after dropping a folder")
    check(s.probe("close")["status"] == 0, "could not post WM_CLOSE")
    check(s.probe("gone", 10000).get("gone") == "1", "the window stayed while its notice was open")
    # The quit message may end the notice's wait by itself; if not, OK does.
    if s.probe("notices")["open"] != "0":
        s.probe("notice", 5000, "ok")
    status = s.wait_exit(zum)
    check(status == 0, f"exit status {status} after a close during a notice")
    result = os.path.join(work, "Result00")
    check(sorted(os.listdir(result)) == ["after.zum", "pack.zub"], f"Result00 holds {os.listdir(result)}")


def case_no_result_dir(s, inputs):
    """With Result00 to Result99 all taken, a drop shows its notice and the
    program ends with exit status 1 once it is closed."""
    dropped = os.path.join(inputs, "untouched.txt")
    with open(dropped, "wb") as f:
        f.write(b"never read\n")
    work = s.fresh_workdir()
    for k in range(100):
        os.makedirs(os.path.join(work, f"Result{k:02d}"))
    zum = s.start_zum(work)
    s.drop(dropped)
    notice = s.probe("notice", 30000)
    check(notice.get("found") == "1", "no notice when no ResultNN can be made")
    check((notice["caption"], notice["text"]) == ("ERROR", NOTICE_NO_RESULT_DIR),
          f"notice {notice['caption']!r}: {notice['text']!r}")
    check(s.probe("notice", 5000, "ok").get("pressed") == "1", "could not press OK")
    status = s.wait_exit(zum)
    check(status == 1, f"exit status {status} when no ResultNN can be made")
    check(all(os.listdir(os.path.join(work, f"Result{k:02d}")) == [] for k in range(100)), "a file was written")


def stored_form(name, code_page):
    """The name's bytes in the code page, or None when it has no form there."""
    try:
        return name.encode(CODECS[code_page], errors="strict")
    except UnicodeEncodeError:
        return None


def case_unicode_names(s, inputs, code_page):
    """The four files dropped together: each .zum under its own name; the
    pack holds the code page's form of each name that has one, byte for
    byte, and each other file gets the pack's notice; the pack dropped back
    gives those files under their names, and the .zum files dropped back
    give every file under its own name."""
    folder = os.path.join(inputs, f"names-{code_page}")
    os.makedirs(folder, exist_ok=True)
    contents = {}
    for name in UNICODE_NAMES:
        contents[name] = (f"{name} in code page {code_page}\n" * 300).encode("utf-8")
        with open(os.path.join(folder, name), "wb") as f:
            f.write(contents[name])
    stems = [name.split(".")[0] for name in UNICODE_NAMES]
    left_out = [name for name in UNICODE_NAMES if stored_form(name, code_page) is None]
    work = s.fresh_workdir()
    zum = s.start_zum(work)
    s.drop(*(os.path.join(folder, name) for name in UNICODE_NAMES))
    for _ in left_out:
        notice = s.probe("notice", 60000)
        check(notice.get("found") == "1", f"code page {code_page}: no notice for a name left out of the pack")
        check((notice["caption"], notice["text"]) == NOTICE_PACK_FAILED,
              f"notice {notice['caption']!r}: {notice['text']!r}")
        check(s.probe("notice", 5000, "ok").get("pressed") == "1", "could not press OK")
        time.sleep(0.3)
    result = os.path.join(work, "Result00")
    s.wait_batch(os.path.join(result, "pack.zub"), *(os.path.join(result, stem + ".zum") for stem in stems))
    check(s.probe("notices")["open"] == "0", f"code page {code_page}: a notice too many")
    check(sorted(os.listdir(result)) == sorted(["pack.zub"] + [stem + ".zum" for stem in stems]),
          f"Result00 holds {os.listdir(result)}")
    # The pack byte for byte: the count, each kept name in the code page with
    # its LF and size, then the streams, which are the .zum files' bytes.
    kept = [name for name in UNICODE_NAMES if name not in left_out]
    streams = {}
    for name in UNICODE_NAMES:
        with open(os.path.join(result, name.split(".")[0] + ".zum"), "rb") as f:
            streams[name] = f.read()
    expected = bytes([len(kept)])
    for name in kept:
        expected += stored_form(name, code_page) + b"\n" + len(streams[name]).to_bytes(4, "big")
    expected += b"".join(streams[name] for name in kept)
    with open(os.path.join(result, "pack.zub"), "rb") as f:
        pack = f.read()
    check(pack == expected, f"code page {code_page}: pack.zub is not the archive of {kept}")

    s.drop(os.path.join(result, "pack.zub"))
    extracted = os.path.join(work, "Result01")
    s.wait_batch(*(os.path.join(extracted, name) for name in kept))
    check(sorted(os.listdir(extracted)) == sorted(kept), f"Result01 holds {os.listdir(extracted)}")
    for name in kept:
        check(sha(os.path.join(extracted, name)) == hashlib.sha256(contents[name]).hexdigest(),
              f"the entry {name} differs from the file dropped")

    s.drop(*(os.path.join(result, stem + ".zum") for stem in stems))
    restored = os.path.join(work, "Result02")
    s.wait_batch(*(os.path.join(restored, stem + ".org") for stem in stems))
    check(sorted(os.listdir(restored)) == sorted(stem + ".org" for stem in stems),
          f"Result02 holds {os.listdir(restored)}")
    for name, stem in zip(UNICODE_NAMES, stems):
        check(sha(os.path.join(restored, stem + ".org")) == hashlib.sha256(contents[name]).hexdigest(),
              f"{stem}.zum did not restore the bytes of {name}")
    check(s.probe("notices")["open"] == "0", "a notice after the drops back")
    check(s.probe("close")["status"] == 0, "could not post WM_CLOSE")
    check(s.wait_exit(zum) == 0, "exit status after WM_CLOSE")


def case_code_page(s, locale, code_page):
    """Programs started in the locale get its ANSI code page, the one that
    would decode Shift_JIS bytes given to the narrow calls."""
    s.use_locale(locale)
    acp = s.probe("codepage", timeout=120).get("acp")
    check(acp == str(code_page), f"Wine in {locale} gives code page {acp}, not {code_page}")


def project_version():
    """The version that the top-level CMakeLists.txt gives the project."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "CMakeLists.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("project(zum VERSION "):
                return line.split()[2]
    raise Failure("no project version in CMakeLists.txt")


def case_resources(s):
    """The version information and the manifest, read back from the built
    file as Windows reads them."""
    version = project_version()
    info = s.probe("resources", "Z:" + s.args.exe.replace("/", "\\"))
    check(info["status"] == 0 and int(info.get("version_info", "0")) > 0, f"zum.exe has no version resource: {info}")
    expected = {"product_name": "ZUM", "product_version": version, "file_version_text": version,
                "original_filename": "zum.exe"}
    for key, value in expected.items():
        check(info.get(key) == value, f"version resource {key} is {info.get(key)!r}, expected {value!r}")
    check(info.get("file_description", "").strip() != "", "the version resource has no description")
    check(info.get("file_version") == version + ".0", f"fixed file version {info.get('file_version')}")
    check(info.get("embedded_manifest") == "1", "zum.exe carries no manifest")
    manifest = info.get("manifest_text", "")
    check('level="asInvoker"' in manifest, "the manifest does not ask for asInvoker")
    windows_7_to_11 = ["35138b9a-5d96-4fbd-8e2d-a2440225f93a", "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
                       "1f676c76-80e1-4239-95bb-83d0f6d0da78", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"]
    for guid in windows_7_to_11:
        check(f'<supportedOS Id="{{{guid}}}"/>' in manifest, f"the manifest lacks supportedOS {guid}")


def case_escape(s):
    """Another key does nothing; Escape in the window ends the program with 0."""
    zum = s.start_zum(s.fresh_workdir())
    # A click in the client area gives the window the keyboard focus.
    x, y = s.client_point(60, 60)
    s.xdotool("mousemove", x, y, "click", 1)
    time.sleep(0.3)
    s.xdotool("key", "a")
    time.sleep(0.5)
    check(zum.poll() is None and s.probe("window", 1000).get("found") == "1", "a key other than Escape closed")
    # A key that reaches the window before it has the focus is lost: focus
    # and press again until it ends.
    for _ in range(5):
        s.xdotool("key", "Escape")
        try:
            zum.wait(timeout=3)
            break
        except subprocess.TimeoutExpired:
            s.xdotool("mousemove", x, y, "click", 1)
            time.sleep(0.3)
    check(s.wait_exit(zum) == 0, "exit status after Escape")


def case_close_box(s):
    """A click on the close box that Wine draws ends the program with 0."""
    zum = s.start_zum(s.fresh_workdir())
    left, top, width, _ = parse_rect(s.window["outer"])
    # Wine may draw the caption a moment after the window has settled, and a
    # click that comes first lands on nothing: click again until it ends.
    for _ in range(5):
        s.xdotool("mousemove", left + width - 13, top + 11, "click", 1)
        try:
            zum.wait(timeout=3)
            break
        except subprocess.TimeoutExpired:
            pass
    check(s.wait_exit(zum) == 0, "exit status after the close box")


def case_forms_tests(s):
    """The GoogleTest program of the Windows forms, which needs a display."""
    try:
        status, output = run_wine(s.env, [s.args.forms_tests], 120)
    except subprocess.TimeoutExpired as timeout:
        print((timeout.output or b"")[-6000:].decode("utf-8", "replace"), flush=True)
        raise Failure("the forms tests did not finish within 120 s")
    text = output.decode("utf-8", "replace")
    summary = [l for l in text.splitlines() if l.startswith(("[  PASSED", "[  FAILED", "[==="))]
    if status != 0:
        print(text[-6000:], flush=True)
    check(status == 0, f"the forms tests failed ({status}): {summary}")
    print("e2e:       " + " ".join(summary[-2:]), flush=True)


def make_big_input(path, megabytes, given, zeros):
    """The timing run's file: a given one, megabytes of zeros (sparse, so it
    costs no disk), or megabytes of repeated sample data."""
    if given:
        shutil.copy(given, path)
    elif zeros:
        with open(path, "wb") as f:
            f.truncate(megabytes << 20)
    else:
        with open(path, "wb") as f:
            chunk = sample_bmp(1 << 20, 7)
            for i in range(megabytes):
                f.write(chunk[:-8] + i.to_bytes(8, "little"))


def restore_through_window(s, work, zum_path, result, restored_name, original):
    """Drops a .zum onto the running window; its restored file must hold the
    original bytes. Gives the wall time of the drop."""
    start = time.monotonic()
    s.drop(zum_path)
    restored = os.path.join(work, result, restored_name)
    s.wait_batch(restored, timeout=1800)
    wall = time.monotonic() - start
    check(sha(restored) == sha(original), f"restoring {zum_path} did not give the dropped bytes back")
    return wall


def measure_timing(s, inputs, megabytes, given, repeat, zeros):
    """One file of the given size (or a given file) through the window and
    through the console program, repeat times each, alternating; after the
    first run the window's .zum is dropped back and must restore the file."""
    big = os.path.join(inputs, "big.bmp")
    make_big_input(big, megabytes, given, zeros)
    size_mib = os.path.getsize(big) / (1 << 20)
    window_times, console_times = [], []
    work = s.fresh_workdir()
    zum = s.start_zum(work)
    next_dir = 0
    for run in range(repeat):
        busy_out = tempfile.TemporaryFile()
        busy = subprocess.Popen(["wine", s.args.probe, "busy", "600000"], env=s.env, stdout=busy_out,
                                stdin=subprocess.DEVNULL)
        time.sleep(1.0)
        start = time.monotonic()
        s.drop(big)
        busy.wait(timeout=1800)
        window_wall = time.monotonic() - start
        busy_out.seek(0)
        out = busy_out.read()
        busy_out.close()
        result = os.path.join(work, f"Result{next_dir:02d}")
        next_dir += 1
        s.wait_batch(os.path.join(result, "pack.zub"), timeout=1800)
        busy_ms = dict(l.split("=", 1) for l in out.decode().split() if "=" in l).get("busy_ms", "?")

        console_work = s.fresh_workdir()
        start = time.monotonic()
        subprocess.run([s.args.console, big], cwd=console_work, check=True, stdout=subprocess.DEVNULL)
        console_wall = time.monotonic() - start
        check(sha(os.path.join(console_work, "Result00", "big.zum")) == sha(os.path.join(result, "big.zum")),
              "the window and the console program wrote different streams")
        shutil.rmtree(console_work)
        window_times.append(window_wall)
        console_times.append(console_wall)
        print(f"timing: {size_mib:.1f} MiB drop: window under Wine {window_wall:.2f} s from the drop "
              f"(thread busy {busy_ms} ms), console program {console_wall:.2f} s", flush=True)
        if run == 0:
            # Zeros sniff as no known type; the sample data starts with BM.
            restored_name = "big.org" if zeros and not given else "big.bmp"
            restore_wall = restore_through_window(s, work, os.path.join(result, "big.zum"),
                                                  f"Result{next_dir:02d}", restored_name, big)
            shutil.rmtree(os.path.join(work, f"Result{next_dir:02d}"))
            os.makedirs(os.path.join(work, f"Result{next_dir:02d}"))
            next_dir += 1
            print(f"timing: restoring its .zum through the window: {restore_wall:.2f} s, same bytes", flush=True)
        shutil.rmtree(result)
        os.makedirs(result)  # keeps the window's next ResultNN in step
    s.probe("close")
    s.wait_exit(zum)
    best_window, best_console = min(window_times), min(console_times)
    print(f"timing: best of {repeat}: window {best_window:.2f} s, console {best_console:.2f} s, "
          f"ratio {best_window / best_console:.2f}")


def case_past_the_old_limit(s, inputs, megabytes):
    """A file larger than the 32-bit program could once hold (1.2 GB failed):
    zeros, so that it codes fast; the window writes its .zum and pack, and
    the .zum restores to the same bytes."""
    big = os.path.join(inputs, "zeros.dat")
    make_big_input(big, megabytes, None, True)
    work = s.fresh_workdir()
    zum = s.start_zum(work)
    s.drop(big)
    s.wait_batch(os.path.join(work, "Result00", "pack.zub"), timeout=900)
    restore_through_window(s, work, os.path.join(work, "Result00", "zeros.zum"), "Result01", "zeros.org", big)
    s.probe("close")
    s.wait_exit(zum)
    shutil.rmtree(work)
    os.remove(big)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--xdnd", required=True)
    parser.add_argument("--artifacts", default="build/e2e-artifacts")
    parser.add_argument("--forms-tests", help="the unit tests of the Windows forms, run first")
    parser.add_argument("--timing", type=int, default=0, help="megabytes for the timing run")
    parser.add_argument("--timing-input", help="the file to drop for --timing instead of a generated one")
    parser.add_argument("--console", help="the console program, for --timing")
    parser.add_argument("--repeat", type=int, default=3, help="runs of each program for --timing")
    parser.add_argument("--zeros", action="store_true", help="--timing drops zeros instead of sample data")
    parser.add_argument("--big", type=int, default=1100,
                        help="megabytes of zeros for the case past the old size limit (0 leaves it out)")
    args = parser.parse_args()
    args.exe, args.probe, args.xdnd = map(os.path.abspath, (args.exe, args.probe, args.xdnd))
    if args.console:
        args.console = os.path.abspath(args.console)
    args.artifacts = os.path.abspath(args.artifacts)
    os.makedirs(args.artifacts, exist_ok=True)

    root = tempfile.mkdtemp(prefix="zume2e-")
    if ".zum" in root or ".zub" in root:
        print(f"e2e: the temporary folder {root} must not hold .zum or .zub; set TMPDIR")
        return 1
    inputs = os.path.join(root, "in")
    os.makedirs(inputs)
    s = Session(args, root)
    started = time.monotonic()
    notice_cases = [
        ("a folder's notice and a drop while it is open", lambda: case_notice_and_nested_drop(s, inputs)),
        ("a close during a notice: the batch ends, then exit status 0", lambda: case_close_during_notice(s, inputs)),
        ("no free ResultNN: the notice, then exit status 1", lambda: case_no_result_dir(s, inputs)),
    ]

    def code_page_case(locale, code_page):
        return (f"{locale}: code page {code_page}", lambda: case_code_page(s, locale, code_page))

    def names_case(locale, code_page):
        return (f"{locale}: four names dropped together, their .zum files, pack and drops back",
                lambda: case_unicode_names(s, inputs, code_page))

    cases = [
        code_page_case(*LOCALES[0]),
        ("the version resource and the manifest of zum.exe", lambda: case_resources(s)),
        ("the window, its black client area, WM_CLOSE", lambda: case_window(s)),
        ("a compress drop, END on the screen, restore and extract drops", lambda: case_compress_then_restore(s, inputs)),
        names_case(*LOCALES[0]),
        *notice_cases,
        ("Escape", lambda: case_escape(s)),
        (f"a drop of {args.big} MB of zeros and its restore", lambda: case_past_the_old_limit(s, inputs, args.big)),
        ("the close box", lambda: case_close_box(s)),
    ]
    for locale, code_page in LOCALES[1:]:
        cases += [code_page_case(locale, code_page), names_case(locale, code_page)]
        cases += [(f"{locale}: {name}", run) for name, run in notice_cases]
    if args.big == 0:
        cases = [case for case in cases if "of zeros and its restore" not in case[0]]
    if args.forms_tests:
        args.forms_tests = os.path.abspath(args.forms_tests)
        cases.insert(0, ("the unit tests of the Windows forms on the display", lambda: case_forms_tests(s)))
    if args.timing:
        cases = [("timing", lambda: measure_timing(s, inputs, args.timing, args.timing_input, args.repeat, args.zeros))]
    failed = False
    try:
        s.start_display()
        s.boot_prefix()
        print(f"e2e: display and prefix ready in {time.monotonic() - started:.1f} s", flush=True)
        for name, run in cases:
            case_start = time.monotonic()
            run()
            print(f"e2e: ok    {name} ({time.monotonic() - case_start:.1f} s)", flush=True)
    except (Failure, subprocess.SubprocessError, OSError) as error:
        failed = True
        print(f"e2e: FAIL  {error}", flush=True)
        if s.env is not None:
            try:
                s.screenshot("failure")
            except (subprocess.SubprocessError, OSError):
                pass
        if s.last_shot:
            print(f"e2e: screenshot kept: {s.last_shot}", flush=True)
    finally:
        s.stop()
        shutil.rmtree(root, ignore_errors=True)
    print(f"e2e: {'FAILED' if failed else 'passed'} in {time.monotonic() - started:.1f} s", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
