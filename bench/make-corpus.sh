#!/usr/bin/env bash
# bench/make-corpus.sh DIR
#
# Builds the codec benchmark corpus in DIR from a clone alone: eight files,
# 2 to 12 MiB each, about 54 MiB in all.  bench/run.sh and bench/ab.sh call it
# when ../shared/bench/make-corpus.sh (the reference, which made the table
# bench/zum_sizes.txt) is not there; on the machine the corpus was made on the
# two give the same bytes.  Each file is either copied or assembled from files
# that Debian 12 packages put on that machine (single files are checked with
# dpkg -S against the package named in OWNERS, whole sets are taken from dpkg
# -L of their package), or made by python3's (>= 3.9) standard library from a
# fixed seed.
#
#   docs.txt        English documentation: Node.js API docs (Markdown), the
#                   CMake help (reStructuredText), Perl's .pod manuals
#   cxx-headers.txt C++ source: every header of libstdc++ 12, sorted by path
#   cmake.elf       x86-64 ELF executable: /usr/bin/cmake (stripped PIE)
#   photo.bmp       24-bit BMP, 1800x554: a 900x277 photograph (sky, sea,
#                   pier) as a 2x2 mosaic of itself and its mirror images
#   gradient.bmp    24-bit BMP, 1024x768: smooth colour gradients plus noise
#   tones.wav       16-bit PCM stereo, 44.1 kHz, 47.5 s: notes, a chord pad,
#                   mains hum and white noise
#   changelogs.gz   already compressed: five whole .gz files from
#                   /usr/share/doc joined as one multi-member gzip file
#   server.log      highly repetitive log lines
#
# Another machine may lack a source or hold other bytes under its name (the
# photograph's package is not on a fresh Debian 12, cmake or the .gz files may
# be other versions or absent).  Then the script says so on stderr, takes the
# nearest thing the machine has, and still writes all eight files:
#
#   docs.txt        a missing set is left out; under 2 MiB in all, topped up
#                   with the plain files of /usr/share/doc and
#                   /usr/share/common-licenses (sorted), then generated text
#   cxx-headers.txt the newest /usr/include/c++/N, else every .h under
#                   /usr/include, else generated text
#   cmake.elf       the largest ELF file of at most 12 MiB in /usr/bin, else
#                   python3 itself
#   photo.bmp       a generated 900x277 scene of sky, sea and pier (seeded),
#                   in the same mosaic
#   changelogs.gz   each missing .gz replaced by the largest other .gz under
#                   /usr/share/doc (no two alike), else a gzip stream (level
#                   9, no time stamp) of generated text
#
# Every substitute is deterministic: the same machine gives the same bytes.
# The manifest printed at the end (name, bytes, sha256) is compared with the
# reference digests in bench/corpus.sha256; its last line is "identical to the
# reference corpus" or "differs from the reference corpus: NAME, ...", after
# one "substituted:" line per substitution.  bench/run.sh checks the ZUM
# sizes only of the files that match the reference.
#
# ZUM_CORPUS_WITHOUT="PACKAGE-OR-PATH ..." makes the script treat those
# packages and source files as absent, to try the substitutions.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 DIR" >&2
    exit 2
fi
dir=$1
mkdir -p "$dir"
here=$(cd "$(dirname "$0")" && pwd)

py=/usr/bin/python3
[ -x "$py" ] || py=$(command -v python3) || {
    echo "make-corpus: python3 is needed (Debian: apt-get install python3)" >&2
    exit 1
}

exec "$py" - "$dir" "$here/corpus.sha256" <<'PYEOF'
import gzip
import hashlib
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import zlib

out_dir = sys.argv[1]
MiB = 1 << 20

JETTY = ("/usr/lib/google-cloud-sdk/platform/google_appengine/google/appengine/"
         "tools/java/jetty12/jetty-home/modules/demo.d/root/images/jetty-pic.png")
GZ_SOURCES = [
    "/usr/share/doc/valgrind/valgrind_manual.ps.gz",
    "/usr/share/doc/libharfbuzz0b/changelog.gz",
    "/usr/share/doc/linux-libc-dev/changelog.Debian.gz",
    "/usr/share/doc/nodejs/api/all.json.gz",
    "/usr/share/doc/git/changelog.gz",
]
# Every single source file and the package that must own it.
OWNERS = {
    "/usr/bin/cmake": "cmake",
    JETTY: "google-cloud-cli-app-engine-java",
    GZ_SOURCES[0]: "valgrind",
    GZ_SOURCES[1]: "libharfbuzz0b",
    GZ_SOURCES[2]: "linux-libc-dev",
    GZ_SOURCES[3]: "nodejs",
    GZ_SOURCES[4]: "git",
}
NAMES = ["docs.txt", "cxx-headers.txt", "cmake.elf", "photo.bmp",
         "gradient.bmp", "tones.wav", "changelogs.gz", "server.log"]


def read_reference(path):
    ref = {}
    try:
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2 and not line.startswith("#"):
                    ref[parts[1]] = parts[0]
    except OSError:
        pass
    return ref


REFERENCE = read_reference(sys.argv[2])
WITHOUT = set(os.environ.get("ZUM_CORPUS_WITHOUT", "").split())
HAVE_DPKG = shutil.which("dpkg") is not None
substituted = []


def fail(msg):
    sys.stderr.write("make-corpus: " + msg + "\n")
    sys.exit(1)


def note(name, msg):
    sys.stderr.write("make-corpus: %s: %s\n" % (name, msg))
    substituted.append("%s: %s" % (name, msg))


def have_file(path):
    return path not in WITHOUT and OWNERS.get(path) not in WITHOUT \
        and os.path.isfile(path)


def owner_of(path):
    r = subprocess.run(["dpkg", "-S", path], capture_output=True, text=True)
    if r.returncode != 0:
        return None
    line = r.stdout.splitlines()[0]
    return line.split(": ", 1)[0].split(":", 1)[0].split(", ")[0]


def source(name, path):
    """True when path can be used; says so when it is not the reference's."""
    if not have_file(path):
        return False
    pkg = OWNERS.get(path)
    if pkg is not None and HAVE_DPKG:
        got = owner_of(path)
        if got != pkg:
            sys.stderr.write("make-corpus: %s: %s belongs to %r, not %r; used "
                             "anyway\n" % (name, path, got, pkg))
    return True


def package_files(pkg, keep):
    """Regular files that dpkg lists for pkg and that keep() accepts, sorted;
    [] when the package is not there."""
    if pkg in WITHOUT or not HAVE_DPKG:
        return []
    r = subprocess.run(["dpkg", "-L", pkg], capture_output=True, text=True)
    if r.returncode != 0:
        return []
    return sorted(p for p in r.stdout.splitlines()
                  if keep(p) and p not in WITHOUT
                  and os.path.isfile(p) and not os.path.islink(p))


def tree_files(top, keep):
    """Regular files under top that keep() accepts, sorted by path."""
    found = []
    for base, dirs, files in os.walk(top):
        for f in files:
            p = os.path.join(base, f)
            if keep(p) and p not in WITHOUT and os.path.isfile(p) \
                    and not os.path.islink(p):
                found.append(p)
    return sorted(found)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(name, data):
    with open(os.path.join(out_dir, name), "wb") as f:
        f.write(data)


def joined(paths):
    parts = []
    for p in paths:
        parts.append(b"\n==> " + p.encode() + b" <==\n")
        parts.append(read(p))
    return b"".join(parts)


WORDS = ("the of and to in is that for it as with be on not this are by from "
         "or file each an at which can when its one all if will has more "
         "value list set name used other into only new also default option "
         "returns given must see string data first object type number "
         "function module command build directory path version output input "
         "error call buffer size time following example may called should "
         "argument property variable target source library package test").split()


def generated_text(seed, size):
    """English-like prose from a fixed seed, in paragraphs of short lines."""
    rng = random.Random(seed)
    out, n = [], 0
    while n < size:
        para = []
        for _ in range(rng.randrange(2, 7)):
            words = [rng.choice(WORDS) for _ in range(rng.randrange(6, 19))]
            para.append(" ".join(words).capitalize() + ".")
        line, lines = "", []
        for w in " ".join(para).split():
            if len(line) + 1 + len(w) > 72:
                lines.append(line)
                line = w
            else:
                line = w if not line else line + " " + w
        lines.append(line)
        text = "\n".join(lines) + "\n\n"
        out.append(text)
        n += len(text)
    return "".join(out).encode()[:size]


# docs.txt -----------------------------------------------------------------
DOC_SETS = [
    ("nodejs", lambda p: p.startswith("/usr/share/doc/nodejs/api/")
     and p.endswith(".md")),
    ("cmake-data", lambda p: "/Help/" in p and p.endswith(".rst")),
    ("perl-modules-5.36", lambda p: p.endswith(".pod")),
]
doc_paths = []
for pkg, keep in DOC_SETS:
    got = package_files(pkg, keep)
    if not got:
        note("docs.txt", "package %s is not there; its set is left out" % pkg)
    doc_paths += got
docs = joined(doc_paths)
if len(docs) < 2 * MiB:
    extra = tree_files("/usr/share/doc", lambda p: not p.endswith(".gz")) \
        + tree_files("/usr/share/common-licenses", lambda p: True)
    for p in extra:
        if len(docs) >= 2 * MiB:
            break
        docs += joined([p])
    if len(docs) < 2 * MiB:
        docs += generated_text(1, 2 * MiB - len(docs))
    note("docs.txt", "topped up to %d bytes with the plain files of "
         "/usr/share/doc and /usr/share/common-licenses" % len(docs))
write("docs.txt", docs)

# cxx-headers.txt ----------------------------------------------------------
headers = package_files("libstdc++-12-dev",
                        lambda p: p.startswith("/usr/include/c++/12/"))
if not headers:
    versions = []
    if os.path.isdir("/usr/include/c++"):
        versions = sorted((v for v in os.listdir("/usr/include/c++")
                           if v.isdigit()), key=int)
    if versions:
        top = "/usr/include/c++/" + versions[-1]
        headers = tree_files(top, lambda p: True)
        note("cxx-headers.txt", "libstdc++-12-dev is not there; the headers "
             "under %s instead" % top)
    if not headers:
        headers = tree_files("/usr/include", lambda p: p.endswith(".h"))
        if headers:
            note("cxx-headers.txt", "no C++ headers; every .h under "
                 "/usr/include instead")
if headers:
    write("cxx-headers.txt", joined(headers))
else:
    note("cxx-headers.txt", "no headers at all; generated text instead")
    write("cxx-headers.txt", generated_text(2, 8 * MiB))

# cmake.elf ----------------------------------------------------------------
def elf_kind(path):
    with open(path, "rb") as f:
        head = f.read(20)
    if len(head) < 20 or head[:4] != b"\x7fELF":
        return None
    return "x86-64" if head[4] == 2 and struct.unpack_from("<H", head, 18)[0] == 62 \
        else "other"


elf_path = None
if source("cmake.elf", "/usr/bin/cmake"):
    kind = elf_kind("/usr/bin/cmake")
    if kind == "x86-64":
        elf_path = "/usr/bin/cmake"
    elif kind == "other":
        elf_path = "/usr/bin/cmake"
        note("cmake.elf", "/usr/bin/cmake is not an x86-64 ELF file; used as it is")
if elf_path is None:
    best = None
    for p in tree_files("/usr/bin", lambda p: os.path.dirname(p) == "/usr/bin"):
        try:
            if elf_kind(p) is None:
                continue
        except OSError:
            continue
        size = os.path.getsize(p)
        if size <= 12 * MiB and (best is None or size > best[0]):
            best = (size, p)
    elf_path = best[1] if best else os.path.realpath(sys.executable)
    note("cmake.elf", "/usr/bin/cmake is not there; %s instead" % elf_path)
write("cmake.elf", read(elf_path))


# BMP helpers --------------------------------------------------------------
def bmp24(width, height, rows):
    """rows: top-down list of bytes objects, RGB order, width*3 bytes each."""
    stride = (width * 3 + 3) & ~3
    pad = b"\0" * (stride - width * 3)
    body = []
    for row in reversed(rows):          # BMP stores the bottom row first
        bgr = bytearray(row)
        bgr[0::3], bgr[2::3] = row[2::3], row[0::3]
        body.append(bytes(bgr) + pad)
    pixels = b"".join(body)
    head = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0,
                       len(pixels), 2835, 2835, 0, 0)
    return head + info + pixels


def png_rgb_rows(path):
    """Decodes an 8-bit RGBA or RGB, non-interlaced PNG into RGB rows,
    alpha composed over white."""
    data = read(path)
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path + " is not a PNG file")
    pos, idat, ihdr = 8, [], None
    while pos < len(data):
        n, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        pos += 12 + n
    w, h, depth, ctype, _, _, interlace = ihdr
    if depth != 8 or ctype not in (2, 6) or interlace != 0:
        fail(path + ": unsupported PNG layout")
    bpp = 4 if ctype == 6 else 3
    raw = zlib.decompress(b"".join(idat))
    stride = w * bpp
    prev = bytearray(stride)
    rows = []
    for y in range(h):
        ftype = raw[y * (stride + 1)]
        cur = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if ftype == 1:
            for i in range(bpp, stride):
                cur[i] = (cur[i] + cur[i - bpp]) & 255
        elif ftype == 2:
            for i in range(stride):
                cur[i] = (cur[i] + prev[i]) & 255
        elif ftype == 3:
            for i in range(stride):
                left = cur[i - bpp] if i >= bpp else 0
                cur[i] = (cur[i] + ((left + prev[i]) >> 1)) & 255
        elif ftype == 4:
            for i in range(stride):
                a = cur[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                cur[i] = (cur[i] + pred) & 255
        elif ftype != 0:
            fail(path + ": bad PNG filter")
        prev = cur
        if bpp == 4:
            rgb = bytearray(w * 3)
            for x in range(w):
                r, g, b, a = cur[4 * x:4 * x + 4]
                rgb[3 * x] = (r * a + 255 * (255 - a) + 127) // 255
                rgb[3 * x + 1] = (g * a + 255 * (255 - a) + 127) // 255
                rgb[3 * x + 2] = (b * a + 255 * (255 - a) + 127) // 255
            rows.append(bytes(rgb))
        else:
            rows.append(bytes(cur))
    return w, h, rows


def mirror_row(row):
    px = [row[i:i + 3] for i in range(0, len(row), 3)]
    return b"".join(reversed(px))


def generated_scene(w, h):
    """A seeded stand-in for the photograph: sky with soft clouds, a sea with
    ripples and a dark pier on posts, with grain, as RGB rows."""
    rng = random.Random(900277)
    gx, gy = 24, 8
    grid = [[rng.random() for _ in range(gx + 2)] for _ in range(gy + 2)]

    def cloud(x, y):
        fx, fy = x * gx / w, y * gy / h
        ix, iy = int(fx), int(fy)
        tx, ty = fx - ix, fy - iy
        top = grid[iy][ix] * (1 - tx) + grid[iy][ix + 1] * tx
        bottom = grid[iy + 1][ix] * (1 - tx) + grid[iy + 1][ix + 1] * tx
        return top * (1 - ty) + bottom * ty

    horizon = h * 55 // 100
    deck_top, deck_bottom = horizon - 14, horizon - 4
    rows = []
    for y in range(h):
        row = bytearray(w * 3)
        for x in range(w):
            if y < horizon:
                t = y / horizon
                c = max(0.0, cloud(x, y) - 0.55) * 2.2
                rgb = (70 + 120 * t, 120 + 95 * t, 200 + 40 * t)
                rgb = tuple(v + (245 - v) * min(1.0, c) for v in rgb)
            else:
                t = (y - horizon) / (h - horizon)
                ripple = math.sin(x * 0.045 + y * 0.8 + 3 * cloud(x, y)) * 18 * (0.3 + t)
                rgb = (30 - 15 * t + ripple * 0.4, 90 - 30 * t + ripple * 0.7,
                       130 - 40 * t + ripple)
            on_pier = x >= w // 3 and (
                deck_top <= y < deck_bottom
                or (deck_bottom <= y < horizon + 40 and (x - w // 3) % 48 < 6))
            if on_pier:
                rgb = (62, 48, 38)
            for c in range(3):
                v = int(rgb[c]) + rng.randrange(-6, 7)
                row[3 * x + c] = 0 if v < 0 else (255 if v > 255 else v)
        rows.append(bytes(row))
    return w, h, rows


# photo.bmp ----------------------------------------------------------------
if source("photo.bmp", JETTY):
    w, h, rows = png_rgb_rows(JETTY)
else:
    note("photo.bmp", "the photograph %s is not there; a generated 900x277 "
         "scene of sky, sea and pier instead" % JETTY)
    w, h, rows = generated_scene(900, 277)
top = [r + mirror_row(r) for r in rows]
write("photo.bmp", bmp24(2 * w, 2 * h, top + top[::-1]))

# gradient.bmp -------------------------------------------------------------
rng = random.Random(20261220)
gw, gh = 1024, 768
grows = []
for y in range(gh):
    noise = rng.randbytes(gw * 3)
    row = bytearray(gw * 3)
    for x in range(gw):
        cx, cy = x - 640, y - 300
        glow = max(0, 90 - (cx * cx + cy * cy) // 900)
        base = ((x * 200) // gw + glow, (y * 220) // gh + glow // 2,
                ((gw - x + gh - y) * 160) // (gw + gh) + 40)
        for c in range(3):
            v = base[c] + (noise[3 * x + c] % 17) - 8
            row[3 * x + c] = 0 if v < 0 else (255 if v > 255 else v)
    grows.append(bytes(row))
write("gradient.bmp", bmp24(gw, gh, grows))

# tones.wav ----------------------------------------------------------------
rate, frames = 44100, 2 * MiB          # 2 Mi frames x 4 bytes = 8 MiB of PCM
rng = random.Random(4410016)
TABLE = 4096
sine = [math.sin(2 * math.pi * i / TABLE) for i in range(TABLE)]
scale = [220.0 * 2 ** (s / 12) for s in (0, 2, 4, 7, 9, 12, 14, 16, 19, 21, 24)]
chords = [(0, 4, 7), (9, 12, 16), (5, 9, 12), (7, 11, 14)]
pcm = bytearray(frames * 4)
t = 0
note_left, note_len, note_f = 0, 1, 440.0
ph = [0.0] * 8
chord_i = 0
while t < frames:
    if note_left == 0:
        note_len = rng.choice((4410, 6615, 11025, 22050))
        note_left = note_len
        note_f = rng.choice(scale)
    if t % (2 * rate) == 0:
        chord_i = (chord_i + 1) % len(chords)
        pad_f = [110.0 * 2 ** (s / 12) for s in chords[chord_i]]
    age = note_len - note_left
    env = min(1.0, age / 441.0) * math.exp(-3.0 * age / note_len)
    step = TABLE / rate
    m = 0.0
    for k, amp in ((1, 0.5), (2, 0.25), (3, 0.12)):
        ph[k] = (ph[k] + note_f * k * step) % TABLE
        m += amp * sine[int(ph[k])]
    m *= env
    p = 0.0
    for k in range(3):
        ph[4 + k] = (ph[4 + k] + pad_f[k] * step) % TABLE
        p += 0.08 * sine[int(ph[4 + k])]
    ph[7] = (ph[7] + 50.0 * step) % TABLE
    hum = 0.01 * sine[int(ph[7])]
    left = (0.7 * m + p + hum) * 30000 + rng.gauss(0.0, 300.0)
    right = (0.4 * m + p + hum) * 30000 + rng.gauss(0.0, 300.0)
    struct.pack_into("<hh", pcm, 4 * t,
                     max(-32768, min(32767, int(round(left)))),
                     max(-32768, min(32767, int(round(right)))))
    t += 1
    note_left -= 1
wav = (struct.pack("<4sI4s", b"RIFF", 36 + len(pcm), b"WAVE")
       + struct.pack("<4sIHHIIHH", b"fmt ", 16, 1, 2, rate, rate * 4, 4, 16)
       + struct.pack("<4sI", b"data", len(pcm)) + bytes(pcm))
write("tones.wav", wav)

# changelogs.gz ------------------------------------------------------------
gz_paths = [p if source("changelogs.gz", p) else None for p in GZ_SOURCES]
if None in gz_paths:
    seen = {hashlib.sha256(read(p)).digest() for p in gz_paths if p}
    spare = sorted(((os.path.getsize(p), p) for p in
                    tree_files("/usr/share/doc", lambda p: p.endswith(".gz"))
                    if p not in GZ_SOURCES), key=lambda t: (-t[0], t[1]))
    for i, p in enumerate(gz_paths):
        if p is not None:
            continue
        while spare:
            cand = spare.pop(0)[1]
            digest = hashlib.sha256(read(cand)).digest()
            if digest not in seen:
                seen.add(digest)
                gz_paths[i] = cand
                break
        note("changelogs.gz", "%s is not there; %s instead"
             % (GZ_SOURCES[i], gz_paths[i] or "gzip of generated text"))
gz = b"".join(read(p) if p else
              gzip.compress(generated_text(3 + i, MiB), 9, mtime=0)
              for i, p in enumerate(gz_paths))
write("changelogs.gz", gz)

# server.log ---------------------------------------------------------------
rng = random.Random(8080)
users = ["u%04d" % rng.randrange(10000) for _ in range(40)]
paths = ["/api/v1/orders", "/api/v1/orders/{id}", "/api/v1/items/{id}",
         "/api/v1/cart", "/health", "/api/v1/users/{id}/profile",
         "/static/app.js", "/static/style.css", "/api/v1/search?q=lamp"]
threads = ["http-nio-8080-exec-%d" % i for i in range(1, 11)]
lines = []
size = 0
ms = 0
req = 100000
while size < 8 * MiB:
    ms += rng.randrange(1, 40)
    s, msec = divmod(ms, 1000)
    m_, s = divmod(s, 60)
    hh, m_ = divmod(m_, 60)
    stamp = "2026-03-14 %02d:%02d:%02d.%03d" % (8 + hh % 16, m_, s, msec)
    th = rng.choice(threads)
    r = rng.random()
    req += 1
    if r < 0.80:
        path = rng.choice(paths).replace("{id}", str(rng.randrange(1, 5000)))
        status = 200 if rng.random() < 0.93 else rng.choice((304, 404, 500))
        line = ("%s INFO  [%s] c.e.shop.web.RequestLog - req=%d GET %s "
                "status=%d bytes=%d took=%dms user=%s\n"
                % (stamp, th, req, path, status, rng.randrange(200, 20000),
                   rng.randrange(1, 250), rng.choice(users)))
    elif r < 0.92:
        line = ("%s DEBUG [%s] c.e.shop.db.Pool - req=%d acquired connection "
                "pool=main active=%d idle=%d\n"
                % (stamp, th, req, rng.randrange(1, 20), rng.randrange(0, 10)))
    elif r < 0.98:
        line = ("%s WARN  [%s] c.e.shop.cache.ItemCache - req=%d cache miss "
                "for item %d, loading from database\n"
                % (stamp, th, req, rng.randrange(1, 5000)))
    else:
        line = ("%s ERROR [%s] c.e.shop.pay.Gateway - req=%d payment "
                "declined: code=%d retry=%s\n"
                % (stamp, th, req, rng.choice((51, 54, 61, 91)),
                   rng.choice(("true", "false"))))
    lines.append(line)
    size += len(line)
write("server.log", "".join(lines).encode())

# manifest -----------------------------------------------------------------
total = 0
diffs = []
print("%-16s %10s  %s" % ("name", "bytes", "sha256"))
for name in NAMES:
    data = read(os.path.join(out_dir, name))
    digest = hashlib.sha256(data).hexdigest()
    total += len(data)
    print("%-16s %10d  %s" % (name, len(data), digest))
    if REFERENCE.get(name) != digest:
        diffs.append(name)
print("%-16s %10d" % ("total", total))
for line in substituted:
    print("substituted: " + line)
if not REFERENCE:
    print("no reference manifest recorded")
elif diffs:
    print("differs from the reference corpus: " + ", ".join(diffs))
else:
    print("identical to the reference corpus")
PYEOF
