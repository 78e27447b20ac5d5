"""Builds card images for the command-line tests (the project's own fixtures,
never real saves)."""

CARD_SIZE = 131072
BLOCK = 8192
FRAME = 128
GME_HEADER = 3904


def _checksum(frame):
    x = 0
    for b in frame[:127]:
        x ^= b
    return x


def set_frame(card, index, state, nxt=0xFF):
    base = (index + 1) * FRAME
    card[base] = state
    card[base + 8] = nxt
    card[base + 9] = 0xFF if nxt == 0xFF else 0x00
    card[base + 127] = _checksum(card[base:base + FRAME])


def fix_checksum(card, index):
    base = (index + 1) * FRAME
    card[base + 127] = _checksum(card[base:base + FRAME])


def blank():
    card = bytearray(CARD_SIZE)
    card[0:2] = b"MC"
    card[127] = _checksum(card[0:FRAME])
    for i in range(15):
        set_frame(card, i, 0xA0)
    return card


def add_save(card, slots, name=("BA", "SLUS-00001", "SAVE0001"), title=b"", deleted=False, fill=0x33):
    """Writes a save whose blocks are the 0-based `slots`, in chain order."""
    region, product, ident = name
    n = len(slots)
    for k, slot in enumerate(slots):
        base = (slot + 1) * FRAME
        card[base:base + FRAME] = bytes(FRAME)
        state = 0x51 if k == 0 else (0x53 if k == n - 1 else 0x52)
        if deleted:
            state += 0x50
        if k == 0:
            card[base + 4:base + 8] = (n * BLOCK).to_bytes(4, "little")
        card[base + 10:base + 12] = region.encode()[:2].ljust(2, b"\0")
        card[base + 12:base + 22] = product.encode()[:10].ljust(10, b"\0")
        card[base + 22:base + 30] = ident.encode()[:8].ljust(8, b"\0")
        set_frame(card, slot, state, slots[k + 1] if k + 1 < n else 0xFF)
        data = (slot + 1) * BLOCK
        card[data:data + BLOCK] = bytes([(fill + k + i) % 256 for i in range(256)]) * (BLOCK // 256)
        if k == 0:
            card[data:data + 4] = b"SC\x11" + bytes([n])
            card[data + 4:data + 68] = title[:64].ljust(64, b"\0")
    return card


def gme(raw, magic=True):
    header = bytearray(GME_HEADER)
    if magic:
        header[0:11] = b"123-456-STD"
        # the header's copies of the directory: byte 0 and byte 8 of frames 0..15
        for i in range(16):
            header[0x15 + i] = raw[i * FRAME]
            header[0x25 + i] = raw[i * FRAME + 8]
    return bytes(header) + bytes(raw)


def psx_card(raw):
    """The card behind the 256-byte "PSV" header one emulator reads."""
    return b"PSV" + bytes(253) + bytes(raw)


def mcs(card, slot):
    """The one-block save in 0-based `slot` of `card` as an MCS file."""
    return bytes(card[(slot + 1) * FRAME:(slot + 2) * FRAME]) + bytes(card[(slot + 1) * BLOCK:(slot + 2) * BLOCK])


def save_name(name):
    return "".join(name)


def chain(card, start):
    """The 0-based slots of the save starting at `start`, in chain order."""
    slots = [start]
    while len(slots) < 16:
        nxt = card[(slots[-1] + 1) * FRAME + 8]
        if nxt == 0xFF:
            break
        slots.append(nxt)
    return slots


def active_saves(card):
    """The active saves of a raw card, in slot order: (name field, data)
    with the 20 bytes of the first frame's name field and the blocks in chain
    order."""
    saves = []
    for slot in range(15):
        base = (slot + 1) * FRAME
        if card[base] != 0x51:
            continue
        data = b"".join(card[(s + 1) * BLOCK:(s + 2) * BLOCK] for s in chain(card, slot))
        saves.append((bytes(card[base + 10:base + 30]), bytes(data)))
    return saves


def place(card, source, slots_from, slots_to):
    """Writes the save in `source`'s slots `slots_from` (chain order) into
    `card`'s slots `slots_to` as import writes a save: each frame copied with
    its state, link and (first frame) size bytes 4..6 made anew, each block
    copied."""
    n = len(slots_from)
    for k, (s, d) in enumerate(zip(slots_from, slots_to)):
        card[(d + 1) * BLOCK:(d + 2) * BLOCK] = source[(s + 1) * BLOCK:(s + 2) * BLOCK]
        base = (d + 1) * FRAME
        card[base:base + FRAME] = source[(s + 1) * FRAME:(s + 2) * FRAME]
        card[base] = 0x51 if k == 0 else (0x53 if k == n - 1 else 0x52)
        if k == 0:
            card[base + 4:base + 7] = (n * BLOCK).to_bytes(3, "little")
        nxt = slots_to[k + 1] if k + 1 < n else 0xFF
        card[base + 8] = nxt
        card[base + 9] = 0xFF if nxt == 0xFF else 0x00
        fix_checksum(card, d)
    return card


def packed(empty, saves):
    """`empty` with `saves` ((source card, chain), ...) placed in order in the
    lowest slots, as merge and split pack them."""
    c = bytearray(empty)
    at = 0
    for source, chain in saves:
        place(c, source, chain, list(range(at, at + len(chain))))
        at += len(chain)
    return bytes(c)


def gme_comment(data, slot, text):
    """A DexDrive file's bytes with the comment of 0-based `slot` set."""
    data = bytearray(data)
    at = 64 + 256 * slot
    data[at:at + 256] = text.ljust(256, b"\0")
    return bytes(data)
