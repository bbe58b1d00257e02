"""WAV files compared by their sample data, for the renderer's tests.

same A B     exit 0 when the data chunks are byte-identical
alike A B    exit 0 when B is as long as A within 0.1 s and as loud within 1 dB (lossy inputs)
size A       print the data chunk's size in bytes
aiff A B     write 16-bit WAV A as an AIFF file B
"""
import math
import struct
import sys


def chunks(path):
    data = open(path, "rb").read()
    found, i = {}, 12
    while i + 8 <= len(data):
        cid, size = data[i:i + 4], struct.unpack("<I", data[i + 4:i + 8])[0]
        found[cid] = data[i + 8:i + 8 + size]
        i += 8 + size + (size & 1)
    return found


def samples(path):
    c = chunks(path)
    tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", c[b"fmt "][:16])
    if tag == 0xFFFE:
        tag = struct.unpack("<H", c[b"fmt "][24:26])[0]
    raw = c[b"data"]
    if tag == 3 and bits == 32:
        values = struct.unpack("<%df" % (len(raw) // 4), raw)
    elif tag == 1 and bits == 16:
        values = [v / 32768.0 for v in struct.unpack("<%dh" % (len(raw) // 2), raw)]
    else:
        sys.exit("%s: unexpected sample format %d/%d bits" % (path, tag, bits))
    return values, channels, rate


def rms(values):
    return math.sqrt(sum(v * v for v in values) / max(len(values), 1))


def main():
    mode, first = sys.argv[1], sys.argv[2]
    if mode == "size":
        print(len(chunks(first)[b"data"]))
    elif mode == "same":
        if chunks(first)[b"data"] != chunks(sys.argv[3])[b"data"]:
            sys.exit("%s and %s hold different samples" % (first, sys.argv[3]))
    elif mode == "alike":
        a, ca, rate = samples(first)
        b, cb, _ = samples(sys.argv[3])
        seconds = abs(len(a) / ca - len(b) / cb) / rate
        level = 20 * math.log10(rms(b) / rms(a))
        if ca != cb or seconds > 0.1 or abs(level) > 1.0:
            sys.exit("%s: %d channels, %.3f s longer, %.2f dB louder than %s" % (sys.argv[3], cb, seconds, level, first))
    elif mode == "aiff":
        c = chunks(first)
        _, channels, rate, _, _, bits = struct.unpack("<HHIIHH", c[b"fmt "][:16])
        raw = c[b"data"]
        big = b"".join(raw[i + 1:i + 2] + raw[i:i + 1] for i in range(0, len(raw), 2))
        frames = len(raw) // (2 * channels)
        exponent, mantissa = 16383 + int(math.log2(rate)), rate << (63 - int(math.log2(rate)))
        comm = struct.pack(">hIh", channels, frames, bits) + struct.pack(">HQ", exponent, mantissa)
        ssnd = struct.pack(">II", 0, 0) + big
        body = b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm + b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
        open(sys.argv[3], "wb").write(b"FORM" + struct.pack(">I", len(body)) + body)
    else:
        sys.exit(__doc__)


main()
