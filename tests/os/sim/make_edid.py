#!/usr/bin/env python3
"""Builds the EDID blocks of the sim rigs (base block, optional CTA-861 block with HDR
static metadata) and prints them as hex. Used to write resources/rigs/*.json by hand."""
import sys


def pnp(code):
    a, b, c = (ord(ch) - 0x40 for ch in code)
    return (a << 10) | (b << 5) | c


def descriptor_text(tag, text):
    body = text.encode()[:13]
    if len(body) < 13:
        body += b"\n" + b" " * (12 - len(body))
    return bytes([0, 0, 0, tag, 0]) + body


def detailed_timing(clock_khz10, hact, hblank, vact, vblank, hsync_off, hsync_w, vsync_off, vsync_w, wmm, hmm):
    d = bytearray(18)
    d[0] = clock_khz10 & 0xFF
    d[1] = clock_khz10 >> 8
    d[2] = hact & 0xFF
    d[3] = hblank & 0xFF
    d[4] = ((hact >> 8) << 4) | (hblank >> 8)
    d[5] = vact & 0xFF
    d[6] = vblank & 0xFF
    d[7] = ((vact >> 8) << 4) | (vblank >> 8)
    d[8] = hsync_off & 0xFF
    d[9] = hsync_w & 0xFF
    d[10] = ((vsync_off & 0xF) << 4) | (vsync_w & 0xF)
    d[11] = ((hsync_off >> 8) << 6) | ((hsync_w >> 8) << 4) | ((vsync_off >> 4) << 2) | (vsync_w >> 4)
    d[12] = wmm & 0xFF
    d[13] = hmm & 0xFF
    d[14] = ((wmm >> 8) << 4) | (hmm >> 8)
    d[17] = 0x1E
    return bytes(d)


def base_block(maker, product, serial, week, year, wcm, hcm, timing, name, serial_text, extensions=0):
    b = bytearray(128)
    b[0:8] = bytes([0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0])
    w = pnp(maker)
    b[8], b[9] = w >> 8, w & 0xFF
    b[10], b[11] = product & 0xFF, product >> 8
    b[12:16] = serial.to_bytes(4, "little")
    b[16] = week
    b[17] = year - 1990
    b[18], b[19] = 1, 4
    b[20] = 0xA5  # digital, 8 bits, DisplayPort
    b[21], b[22] = wcm, hcm
    b[23] = 0x78
    b[24] = 0x3A
    b[35:38] = bytes([0, 0, 0])
    for i in range(38, 54):
        b[i] = 0x01
    b[54:72] = timing
    b[72:90] = descriptor_text(0xFC, name)
    b[90:108] = descriptor_text(0xFF, serial_text) if serial_text else bytes([0, 0, 0, 0x10, 0]) + bytes(13)
    b[108:126] = bytes([0, 0, 0, 0x10, 0]) + bytes(13)
    b[126] = extensions
    b[127] = (-sum(b[:127])) & 0xFF
    return bytes(b)


def cta_block_hdr(max_lum_code):
    b = bytearray(128)
    b[0], b[1] = 0x02, 0x03
    blocks = bytes([(7 << 5) | 6, 0x06, 0x0D, 0x01, max_lum_code, 0x50, 0x00])
    # HDR static metadata: ext tag 6, EOTF SDR+HDR10+HLG (0x0D), descriptor 1, max, avg
    b[4:4 + len(blocks)] = blocks
    b[2] = 4 + len(blocks)
    b[3] = 0
    b[127] = (-sum(b[:127])) & 0xFF
    return bytes(b)


PANELS = {
    "builtin": lambda: base_block("QLV", 0x1401, 0, 1, 2024, 30, 19,
                                  detailed_timing(27650, 2560, 160, 1600, 46, 48, 32, 3, 6, 302, 189),
                                  "Built-in LCD", None),
    "ddc": lambda: base_block("VTR", 0xA0C4, 0x00002A51, 12, 2023, 60, 34,
                              detailed_timing(53325, 3840, 160, 2160, 62, 48, 32, 3, 5, 597, 336),
                              "VT2720 Pro", "VTR27A0001", 1) + cta_block_hdr(96),
    "noddc": lambda: base_block("ZWX", 0x0B17, 0x00000000, 40, 2021, 53, 30,
                                detailed_timing(14850, 1920, 280, 1080, 45, 88, 44, 4, 5, 527, 296),
                                "ZW24 Office", "ZW24B0077"),
}

if __name__ == "__main__":
    for name in sys.argv[1:] or PANELS:
        print(name, PANELS[name]().hex())
