"""Icons for the command-line tests: the check-value save of the format
reference (its pixels and colours are known), and small readers of the PNG
and GIF files the icon command writes, so that the tests compare what a
viewer would show."""

import hashlib
import zlib

import cards

CHECK_VALUE_NAME = ("BA", "SLUS-99999", "QUORVIX")
CHECK_VALUE_BLOCK_SHA256 = "d59e6f6d63d3c056f062e16a5cb68fccb6348e9e4698ca70e139a0149a0726c9"
# "ＴＥＳＴ" in Shift_JIS.
CHECK_VALUE_TITLE = bytes([0x82, 0x73, 0x82, 0x64, 0x82, 0x72, 0x82, 0x73])


def five_to_eight(c):
    return (c * 527 + 23) >> 6


def check_value_block():
    """The save's one block: "SC", one picture, colour i (1..15) red 2i and
    blue 31 - 2i, colour 0 transparent; pixel (x, y) is colour (x + y) & 15."""
    block = bytearray(cards.BLOCK)
    block[0:4] = b"SC\x11\x01"
    block[4:4 + len(CHECK_VALUE_TITLE)] = CHECK_VALUE_TITLE
    for i in range(1, 16):
        entry = (2 * i) | ((31 - 2 * i) << 10) | 0x8000
        block[0x60 + 2 * i:0x62 + 2 * i] = entry.to_bytes(2, "little")
    for r in range(16):
        for k in range(8):
            block[0x80 + 8 * r + k] = ((r + 2 * k) & 15) | (((r + 2 * k + 1) & 15) << 4)
    assert hashlib.sha256(block).hexdigest() == CHECK_VALUE_BLOCK_SHA256
    return block


def palette_of(block):
    """The block's 16 colours as (r, g, b), None for transparent."""
    out = []
    for i in range(16):
        entry = int.from_bytes(block[0x60 + 2 * i:0x62 + 2 * i], "little")
        out.append(None if entry == 0 else (five_to_eight(entry & 31),
                                            five_to_eight((entry >> 5) & 31),
                                            five_to_eight((entry >> 10) & 31)))
    return out


def pixels_of(block, frame):
    """Picture `frame` (0-based) of the block as 16 rows of 16 colour indices."""
    base = 128 * (frame + 1)
    rows = []
    for y in range(16):
        row = []
        for k in range(8):
            byte = block[base + 8 * y + k]
            row += [byte & 15, byte >> 4]
        rows.append(row)
    return rows


def with_frames(block, count):
    """The block with `count` pictures: pictures 2 and 3 are picture 1
    shifted by 5 and 10 colours, so that each differs in every pixel."""
    block = bytearray(block)
    block[2] = 0x10 + count
    for f in range(1, count):
        for i in range(128):
            byte = block[128 + i]
            lo, hi = ((byte & 15) + 5 * f) & 15, ((byte >> 4) + 5 * f) & 15
            block[128 * (f + 1) + i] = lo | (hi << 4)
    return block


def card_with(block, slot=0, name=CHECK_VALUE_NAME):
    """A card holding `block` as a one-block save in 0-based `slot`."""
    card = cards.blank()
    cards.add_save(card, [slot], name)
    data = (slot + 1) * cards.BLOCK
    card[data:data + cards.BLOCK] = block
    return card


def mcs_file(block, name=b"BASLUS-99999QUORVIX"):
    """An MCS single-save file of the one-block save."""
    frame = bytearray(cards.FRAME)
    frame[0] = 0x51
    frame[4:8] = cards.BLOCK.to_bytes(4, "little")
    frame[8:10] = b"\xff\xff"
    frame[10:10 + len(name)] = name
    frame[127] = 0
    for b in frame[:127]:
        frame[127] ^= b
    return bytes(frame) + bytes(block)


def decode_png(data):
    """(width, height, rows of (r, g, b, a)) of an 8-bit RGBA PNG, every
    chunk's CRC checked."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        assert zlib.crc32(kind + body) == int.from_bytes(data[pos + 8 + length:pos + 12 + length],
                                                         "big")
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    assert tuple(header[8:13]) == (8, 6, 0, 0, 0)  # 8-bit RGBA, not interlaced
    raw, bpp, stride = zlib.decompress(idat), 4, width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 0:
                p = 0
            elif kind == 1:
                p = a
            elif kind == 2:
                p = b
            elif kind == 3:
                p = (a + b) // 2
            else:
                assert kind == 4
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            line[i] = (line[i] + p) & 255
        rows.append([tuple(line[4 * x:4 * x + 4]) for x in range(width)])
        prev = line
    return width, height, rows


def _lzw(data, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    size, table = min_size + 1, [bytes([i]) for i in range(clear)] + [b"", b""]
    out, prev, bit = bytearray(), None, 0
    while True:
        code = 0
        for i in range(size):
            code |= ((data[(bit + i) >> 3] >> ((bit + i) & 7)) & 1) << i
        bit += size
        if code == clear:
            size, table, prev = min_size + 1, table[:clear + 2], None
            continue
        if code == end:
            return bytes(out)
        if prev is None:
            entry = table[code]
        else:
            entry = table[code] if code < len(table) else prev + prev[:1]
            if len(table) < 4096:
                table.append(prev + entry[:1])
        out += entry
        prev = entry
        if len(table) == (1 << size) and size < 12:
            size += 1


def decode_gif(data):
    """A GIF89a as a dict: width, height, colours (the global table), loop
    (the NETSCAPE2.0 repeat count, None without it) and frames, each with
    its delay, disposal, transparent index and rows of colour indices."""
    assert data[:6] == b"GIF89a"
    le = lambda b, at: int.from_bytes(b[at:at + 2], "little")
    gif = {"width": le(data, 6), "height": le(data, 8), "loop": None, "frames": []}
    packed, pos = data[10], 13
    assert packed & 0x80
    count = 2 << (packed & 7)
    gif["colours"] = [tuple(data[pos + 3 * i:pos + 3 * i + 3]) for i in range(count)]
    pos += 3 * count
    control = None
    while True:
        kind = data[pos]
        pos += 1
        if kind == 0x3B:
            return gif
        if kind == 0x21:
            label, blocks = data[pos], []
            pos += 1
            while data[pos]:
                blocks.append(data[pos + 1:pos + 1 + data[pos]])
                pos += data[pos] + 1
            pos += 1
            if label == 0xF9:
                p = blocks[0]
                control = {"disposal": (p[0] >> 2) & 7, "delay": le(p, 1),
                           "transparent": p[3] if p[0] & 1 else None}
            elif label == 0xFF and blocks[0] == b"NETSCAPE2.0":
                gif["loop"] = le(blocks[1], 1)
            continue
        assert kind == 0x2C
        left, top, width, height = (le(data, pos + 2 * i) for i in range(4))
        assert (left, top, width, height) == (0, 0, gif["width"], gif["height"])
        assert data[pos + 8] & 0xC0 == 0  # no local colour table, not interlaced
        min_size, pos, stream = data[pos + 9], pos + 10, bytearray()
        while data[pos]:
            stream += data[pos + 1:pos + 1 + data[pos]]
            pos += data[pos] + 1
        pos += 1
        indices = _lzw(bytes(stream), min_size)
        assert len(indices) == width * height
        gif["frames"].append(dict(control or {}, rows=[
            list(indices[y * width:(y + 1) * width]) for y in range(height)]))
        control = None
