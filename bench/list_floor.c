/* The floor for `quorvix list` of raw and DexDrive cards: the same work, in
 * plain C. Each card named on the command line is read into one
 * page-aligned buffer, its directory frames' checksums are checked, each
 * save's chain is followed, its title decoded from Shift_JIS (the WHATWG
 * decoder and index quorvix uses; a byte-order mark picks UTF-8 or UTF-16
 * instead) and trimmed, control characters made visible, every cell's width
 * measured with utf8proc, and the box-drawn table written with one write per
 * card. The output is the same bytes `quorvix list` prints for these cards.
 *
 * The index comes from src/ps1/jis0208_index.inc, turned into C:
 *
 *   sed 's/inline constexpr std::uint16_t/static const uint16_t/' \
 *       src/ps1/jis0208_index.inc >DIR/jis0208_index.h
 *   cc -O2 -IDIR -o list_floor bench/list_floor.c -lutf8proc
 *   ./list_floor card...
 */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <utf8proc.h>

#include "jis0208_index.h"

/* kBound is 3904 + 131072 + 1 = 134977, one byte more than the longest card file accepted, so that
   a longer file shows by its size instead of passing as a cut-off card. */
enum {
    kCardSize = 131072,
    kGmeHeaderSize = 3904,
    kBound = kGmeHeaderSize + kCardSize + 1,
    kPage = 4096,
    kFrameSize = 128,
    kBlockSize = 8192,
    kSlots = 15,
    kTitleOffset = 4,
    kTitleSize = 64,
    kColumns = 7,
    kCellMax = 4 * 3 * kTitleSize + 8, /* a title's UTF-8, every unit replaced at worst */
};

/* ---- text ---- */

struct Cell {
    /* The text has no terminating zero. size counts its bytes and width its terminal columns, and
       the two differ as soon as a character isn't ASCII. */
    char text[kCellMax];
    size_t size;
    size_t width;
};

/* Returns the number of bytes written, 1 to 4. U+2500, for example, takes the three-byte branch
   and becomes E2 94 80. */
static size_t put_utf8(char *out, uint32_t cp) {
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (char)(0xC0 | (cp >> 6));
        out[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = (char)(0xE0 | (cp >> 12));
        out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (char)(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | (cp >> 18));
    out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (char)(0x80 | (cp & 0x3F));
    return 4;
}

/* These characters change the order in which the text around them is displayed, so one left in a
   title could disturb the rest of its table row. */
static int is_bidi_control(uint32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

/* U+3000, the full-width space, is included, so a title padded with it is trimmed as well. */
static int is_white_space(uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

/* The cell of code points cps[0..n): controls shown as pictures (a CR LF
 * pair as one), C1 controls and bidi controls as U+FFFD; widths summed. */
static void cell_of(struct Cell *cell, const uint32_t *cps, size_t n) {
    cell->size = 0;
    cell->width = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = cps[i];
        if (cp == '\r' && i + 1 < n && cps[i + 1] == '\n') {
            cp = 0x2424;
            /* Steps over the LF, which the one picture already stands for. */
            ++i;
        } else if (cp < 0x20) {
            /* The pictures lie in the same order as the controls, so a tab, 0x09, becomes U+2409. */
            cp += 0x2400;
        } else if (cp == 0x7F) {
            cp = 0x2421;
        } else if (cp < 0x206A && ((cp >= 0x80 && cp <= 0x9F) || is_bidi_control(cp))) {
            cp = 0xFFFD;
        }
        /* What is still below 0x80 here is printable ASCII, one byte and one column, and needs no
           width lookup. */
        if (cp < 0x80) {
            cell->text[cell->size++] = (char)cp;
            cell->width += 1;
        } else {
            cell->size += put_utf8(cell->text + cell->size, cp);
            /* A wide character counts two columns and a combining one none, so this sum can't be
               replaced by a count of code points. */
            cell->width += (size_t)utf8proc_charwidth((utf8proc_int32_t)cp);
        }
    }
}

/* Takes the byte count as the width, so the text must be plain ASCII. */
static void cell_of_ascii(struct Cell *cell, const char *text) {
    cell->size = strlen(text);
    memcpy(cell->text, text, cell->size);
    cell->width = cell->size;
}

/* ---- titles ---- */

/* WHATWG Shift_JIS, as quorvix decodes it. */
static size_t decode_shift_jis(const uint8_t *bytes, size_t n, uint32_t *out) {
    /* Each input byte gives at most one code point, so out needs room for n entries. */
    size_t count = 0;
    unsigned lead = 0;
    size_t i = 0;
    while (i < n) {
        const unsigned b = bytes[i++];
        if (lead != 0) {
            const unsigned l = lead;
            /* Cleared before the second byte is judged, so that every way out of this branch
               starts afresh with the next byte. */
            lead = 0;
            if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC)) {
                /* The first byte picks a row of 188 and the second a place in it, leaving out the
                   gaps at 0xA0 to 0xDF and at 0x7F. For 82 A0 this is 1 * 188 + 0xA0 - 0x41 = 283,
                   the index entry of U+3042. */
                const unsigned pointer =
                    (l - (l < 0xA0 ? 0x81 : 0xC1)) * 188 + b - (b < 0x7F ? 0x40 : 0x41);
                /* This range isn't looked up but mapped straight onto the private use area, from
                   U+E000 for 8836 to U+E757 for 10715. */
                if (pointer >= 8836 && pointer <= 10715) {
                    out[count++] = 0xE000 + (pointer - 8836);
                    continue;
                }
                /* A zero entry marks a pointer with no character, which falls through to the
                   replacement below. */
                if (pointer < sizeof kJis0208Index / sizeof kJis0208Index[0] &&
                    kJis0208Index[pointer] != 0) {
                    out[count++] = kJis0208Index[pointer];
                    continue;
                }
            }
            /* An ASCII byte after a bad lead is put back and decoded on its own: 81 20 gives
               U+FFFD and then a space. As the lead is already cleared, the byte is consumed on the
               next pass. */
            if (b < 0x80) --i;
            out[count++] = 0xFFFD;
            continue;
        }
        if (b <= 0x80) {
            out[count++] = b;
        } else if (b >= 0xA1 && b <= 0xDF) {
            /* Half-width katakana take one byte: 0xB1 becomes U+FF71. */
            out[count++] = 0xFF61 - 0xA1 + b;
        } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
            lead = b;
        } else {
            out[count++] = 0xFFFD;
        }
    }
    /* The title ended between the two bytes of a character. */
    if (lead != 0) out[count++] = 0xFFFD;
    return count;
}

static size_t decode_utf8(const uint8_t *bytes, size_t n, uint32_t *out) {
    size_t count = 0;
    utf8proc_ssize_t i = 0;
    while ((size_t)i < n) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t len = utf8proc_iterate(bytes + i, (utf8proc_ssize_t)n - i, &cp);
        if (len < 0) {
            out[count++] = 0xFFFD;
            /* Only one byte is skipped after an error, so decoding picks up again at the next
               valid sequence. */
            ++i;
        } else {
            out[count++] = (uint32_t)cp;
            i += len;
        }
    }
    return count;
}

static size_t decode_utf16(const uint8_t *bytes, size_t n, int big_endian, uint32_t *out) {
    size_t count = 0;
    /* Holds a high surrogate until the next unit shows whether it forms a pair; 0 means none is
       waiting. */
    uint32_t surrogate = 0;
    size_t i = 0;
    for (; i + 1 < n; i += 2) {
        const uint32_t unit = big_endian ? (uint32_t)bytes[i] << 8 | bytes[i + 1]
                                         : (uint32_t)bytes[i + 1] << 8 | bytes[i];
        if (surrogate != 0) {
            const uint32_t lead = surrogate;
            surrogate = 0;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                /* D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. */
                out[count++] = 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00);
                continue;
            }
            out[count++] = 0xFFFD;
            /* Cancels the loop's own step, so the unit that failed to complete the pair is read
               again by itself. A waiting surrogate means i is at least 2, so this can't wrap. */
            i -= 2;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            surrogate = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out[count++] = 0xFFFD;
        } else {
            out[count++] = unit;
        }
    }
    /* A lone high surrogate and an odd last byte together give a single U+FFFD. */
    if (surrogate != 0 || i < n) out[count++] = 0xFFFD;
    return count;
}

/* The title's code points, trimmed; 0 when nothing is left. */
static size_t decode_title(const uint8_t *field, uint32_t *out) {
    size_t n = kTitleSize;
    /* Only the first byte of each pair is tested, so a zero in the second byte doesn't end the
       title. */
    for (size_t i = 0; i < kTitleSize; i += 2) {
        if (field[i] == 0) {
            n = i;
            break;
        }
    }
    size_t count;
    /* A byte-order mark chooses the decoder and is itself left out of the text. */
    if (n >= 3 && field[0] == 0xEF && field[1] == 0xBB && field[2] == 0xBF) {
        count = decode_utf8(field + 3, n - 3, out);
    } else if (n >= 2 && field[0] == 0xFF && field[1] == 0xFE) {
        count = decode_utf16(field + 2, n - 2, 0, out);
    } else if (n >= 2 && field[0] == 0xFE && field[1] == 0xFF) {
        count = decode_utf16(field + 2, n - 2, 1, out);
    } else {
        count = decode_shift_jis(field, n, out);
    }
    /* Zero code points are trimmed along with white space, since a zero at an odd offset gets past
       the search for the end. */
    size_t first = 0;
    while (first < count && (out[first] == 0 || is_white_space(out[first]))) ++first;
    while (count > first && (out[count - 1] == 0 || is_white_space(out[count - 1]))) --count;
    /* The two ranges can overlap, which memcpy doesn't allow. */
    memmove(out, out + first, (count - first) * sizeof *out);
    return count - first;
}

/* ---- the card ---- */

/* A directory frame's text field of `width` bytes from `at`, as far as its
 * first zero byte, trimmed to the printable bytes that are not spaces, with
 * other bytes inside shown as spaces. */
static size_t ascii_field(const uint8_t *at, size_t width, char *out) {
    size_t n = 0;
    while (n < width && at[n] != 0) ++n;
    size_t first = 0;
    while (first < n && !(at[first] > 0x20 && at[first] <= 0x7E)) ++first;
    while (n > first && !(at[n - 1] > 0x20 && at[n - 1] <= 0x7E)) --n;
    /* The result has no terminating zero; the caller goes by the returned length, which is 0 for a
       blank field. */
    for (size_t i = first; i < n; ++i) {
        out[i - first] = (at[i] >= 0x20 && at[i] <= 0x7E) ? (char)at[i] : ' ';
    }
    return n - first;
}

/* The first byte of a directory frame. A deleted save keeps the distinction of first, middle and
   last, so its chain can still be followed. */
enum State {
    kFree = 0xA0,
    kFirst = 0x51,
    kMiddle = 0x52,
    kLast = 0x53,
    kDeletedFirst = 0xA1,
    kDeletedMiddle = 0xA2,
    kDeletedLast = 0xA3,
};

static const char *const kHeaders[kColumns] = {"Slot",   "Save", "Title", "Region",
                                               "Blocks", "Size", "Status"};
/* Nonzero for the columns of numbers, which put_row() sets to the right. */
static const int kRight[kColumns] = {1, 0, 0, 0, 1, 1, 0};

/* Text being built up in a buffer that main() owns; size is where the next piece goes. */
struct Out {
    char *text;
    size_t size;
};

static void put(struct Out *out, const char *text, size_t size) {
    memcpy(out->text + out->size, text, size);
    out->size += size;
}

static void put_str(struct Out *out, const char *text) { put(out, text, strlen(text)); }

static void put_spaces(struct Out *out, size_t n) {
    memset(out->text + out->size, ' ', n);
    out->size += n;
}

/* Enough horizontal lines (U+2500) for the widest column, made once. */
static char g_horizontals[3 * (kCellMax + 2)];

static void make_horizontals(void) {
    /* Each line character is three bytes, so copying whole triples means that any multiple of
       three taken from the start is valid UTF-8. */
    for (size_t k = 0; k + 3 <= sizeof g_horizontals; k += 3)
        memcpy(g_horizontals + k, "\xE2\x94\x80", 3);
}

static void put_border(struct Out *out, const char *left, const char *junction, const char *right,
                       const size_t *widths) {
    put_str(out, left);
    for (int c = 0; c < kColumns; ++c) {
        if (c > 0) put_str(out, junction);
        /* The two extra lines match the space put_row() leaves on either side of a cell. */
        put(out, g_horizontals, 3 * (widths[c] + 2));
    }
    put_str(out, right);
    put(out, "\n", 1);
}

static void put_row(struct Out *out, const struct Cell *row, const size_t *widths) {
    put(out, "\xE2\x94\x82", 3); /* │ */
    for (int c = 0; c < kColumns; ++c) {
        /* Padding is counted in columns, not bytes. list_card() makes each width the largest in
           its column, so the subtraction can't go below zero. */
        const size_t pad = widths[c] - row[c].width;
        put(out, " ", 1);
        if (kRight[c]) put_spaces(out, pad);
        put(out, row[c].text, row[c].size);
        if (!kRight[c]) put_spaces(out, pad);
        put(out, " \xE2\x94\x82", 4);
    }
    put(out, "\n", 1);
}

/* The XOR of bytes 0..126, eight at a time. */
static uint8_t frame_checksum(const uint8_t *frame) {
    /* XOR works on each byte lane separately, so whole words can be combined first and their lanes
       folded together afterwards, with the same result in either byte order. The pieces are 15 * 8
       + 4 + 3 = 127 bytes. */
    uint64_t words = 0;
    for (int k = 0; k < 15; ++k) {
        uint64_t w;
        /* memcpy reads the word without asking anything of the frame's alignment. */
        memcpy(&w, frame + 8 * k, sizeof w);
        words ^= w;
    }
    uint32_t w4;
    memcpy(&w4, frame + 120, sizeof w4);
    words ^= w4;
    /* Each fold halves the span until the lowest byte holds the XOR of all eight lanes. */
    words ^= words >> 32;
    words ^= words >> 16;
    words ^= words >> 8;
    return (uint8_t)(words ^ frame[124] ^ frame[125] ^ frame[126]);
}

/* The decimal digits of `n`, as a cell; `suffix` after them. */
static void cell_of_number(struct Cell *cell, size_t n, const char *suffix) {
    char digits[24];
    size_t count = 0;
    /* Runs at least once, so that 0 gives the digit 0. The digits come out lowest first and are
       reversed below. */
    do {
        digits[count++] = (char)('0' + n % 10);
        n /= 10;
    } while (n > 0);
    for (size_t i = 0; i < count; ++i) cell->text[i] = digits[count - 1 - i];
    const size_t more = strlen(suffix);
    memcpy(cell->text + count, suffix, more);
    cell->size = cell->width = count + more;
}

/* Row 0 holds the headers and the saves follow from row 1. The table is reused for each card, so
   rows past the current count may still hold an earlier card's cells. */
static struct Cell g_rows[kSlots + 1][kColumns];

/* Lists one card into `out`; 0, or -1 when it is not a card. */
static int list_card(const uint8_t *card, const char *path, struct Out *out) {
    if (card[0] != 'M' || card[1] != 'C') {
        fprintf(stderr, "%s: not a raw PS1 card image: missing MC signature\n", path);
        return -1;
    }
    uint8_t states[kSlots];
    uint8_t links[kSlots];
    for (int i = 0; i < kSlots; ++i) {
        const uint8_t *frame = card + (size_t)(i + 1) * kFrameSize;
        if (frame_checksum(frame) != frame[kFrameSize - 1]) {
            /* A bad checksum only warns; the frame is still used as it stands. */
            fprintf(stderr, "warning: %s: slot %d: directory checksum mismatch\n", path, i + 1);
        }
        states[i] = frame[0];
        links[i] = frame[8];
    }

    /* Marks the slots some save's chain reaches, so that the stray links can be told apart once
       all chains have been followed. */
    int linked[kSlots] = {0};
    size_t rows = 0;
    for (int c = 0; c < kColumns; ++c) cell_of_ascii(&g_rows[0][c], kHeaders[c]);
    for (int i = 0; i < kSlots; ++i) {
        if (states[i] != kFirst && states[i] != kDeletedFirst) continue;
        size_t blocks = 1;
        linked[i] = 1;
        /* The limit on blocks ends a chain whose links run in a circle. States 51, 52, 53 with
           links 1 and 2 give three blocks, shown as 24.0 KiB. */
        for (unsigned cur = (unsigned)i; blocks < 16;) {
            const unsigned next = links[cur];
            /* Links count slots from 0, so any value of 15 or more, such as 0xFF, ends the chain. */
            if (next >= kSlots) break;
            const uint8_t s = states[next];
            /* A link to a free slot or to another save's first block ends the chain without being
               counted. */
            if (s != kMiddle && s != kDeletedMiddle && s != kLast && s != kDeletedLast) break;
            linked[next] = 1;
            ++blocks;
            if (s == kLast || s == kDeletedLast) break;
            cur = next;
        }
        const uint8_t *frame = card + (size_t)(i + 1) * kFrameSize;
        /* Incremented first, which leaves row 0 to the headers. */
        struct Cell *row = g_rows[++rows];
        char name[32];
        size_t name_size = ascii_field(frame + 0x0A, 2, name);
        char region[2];
        /* The length of the first field is kept before the others are added, as the region is
           judged by these bytes alone. */
        const size_t region_size = name_size;
        memcpy(region, name, region_size);
        /* Each of the three fields is trimmed separately and they are joined without a gap, to at
           most 2 + 10 + 8 = 20 bytes. */
        name_size += ascii_field(frame + 0x0C, 10, name + name_size);
        name_size += ascii_field(frame + 0x16, 8, name + name_size);

        cell_of_number(&row[0], (size_t)i + 1, "");
        row[1].size = name_size;
        memcpy(row[1].text, name, name_size);
        row[1].width = name_size;
        uint32_t cps[kTitleSize];
        /* Block 0 of the card holds the directory, so slot i has its data in block i + 1. */
        const size_t n = decode_title(card + (size_t)(i + 1) * kBlockSize + kTitleOffset, cps);
        if (n > 0) {
            cell_of(&row[2], cps, n);
        } else {
            /* A save whose title is empty after trimming is listed under its name. */
            row[2] = row[1];
        }
        if (region_size == 2 && region[0] == 'B' && region[1] == 'A') {
            cell_of_ascii(&row[3], "America");
        } else if (region_size == 2 && region[0] == 'B' && region[1] == 'E') {
            cell_of_ascii(&row[3], "Europe");
        } else if (region_size == 2 && region[0] == 'B' && region[1] == 'I') {
            cell_of_ascii(&row[3], "Japan");
        } else {
            /* Any other region code is shown as it was read, which may be blank. */
            memcpy(row[3].text, region, region_size);
            row[3].size = row[3].width = region_size;
        }
        cell_of_number(&row[4], blocks, "");
        /* Whole blocks of 8 KiB: the one decimal is always 0. */
        cell_of_number(&row[5], blocks * 8, ".0 KiB");
        /* Only the two first-block states get this far, so anything but kFirst is a deleted save. */
        cell_of_ascii(&row[6], states[i] == kFirst ? "active" : "deleted");
    }
    size_t free_slots = 0;
    for (int i = 0; i < kSlots; ++i) {
        const unsigned s = states[i];
        if (s == kFree) {
            ++free_slots;
        } else if ((s == kMiddle || s == kLast || s == kDeletedMiddle || s == kDeletedLast) &&
                   !linked[i]) {
            /* A middle or last block that no chain reached belongs to no listed save, so it adds
               to the free count. */
            fprintf(stderr, "warning: %s: slot %d: orphaned link treated as free\n", path, i + 1);
            ++free_slots;
        }
    }

    size_t widths[kColumns];
    for (int c = 0; c < kColumns; ++c) {
        widths[c] = 0;
        /* Starts at row 0, so a column is never narrower than its header. */
        for (size_t r = 0; r <= rows; ++r) {
            if (g_rows[r][c].width > widths[c]) widths[c] = g_rows[r][c].width;
        }
    }
    put_border(out, "\xE2\x94\x8C", "\xE2\x94\xAC", "\xE2\x94\x90", widths); /* ┌ ┬ ┐ */
    put_row(out, g_rows[0], widths);
    put_border(out, "\xE2\x94\x9C", "\xE2\x94\xBC", "\xE2\x94\xA4", widths); /* ├ ┼ ┤ */
    for (size_t r = 1; r <= rows; ++r) put_row(out, g_rows[r], widths);
    put_border(out, "\xE2\x94\x94", "\xE2\x94\xB4", "\xE2\x94\x98", widths); /* └ ┴ ┘ */
    char last[48];
    snprintf(last, sizeof last, "Free slots: %zu of %d\n", free_slots, kSlots);
    put_str(out, last);
    return 0;
}

int main(int argc, char **argv) {
    void *buffer = NULL;
    if (posix_memalign(&buffer, kPage, kBound) != 0) return 1;
    static char text[64 * 1024];
    make_horizontals();
    for (int i = 1; i < argc; ++i) {
        int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            perror(argv[i]);
            return 1;
        }
        size_t got = 0;
        /* Ends at the end of the file or on an error, and also when the buffer is full, since a
           read of zero bytes returns 0. The size check below then judges what arrived. */
        for (;;) {
            const ssize_t n = read(fd, (uint8_t *)buffer + got, kBound - got);
            if (n <= 0) break;
            got += (size_t)n;
        }
        close(fd);
        const uint8_t *card = buffer;
        /* Both the exact size, 134976 bytes, and the signature must match before the header is
           skipped. */
        if (got == kGmeHeaderSize + kCardSize && memcmp(card, "123-456-STD", 11) == 0) {
            card += kGmeHeaderSize;
        } else if (got != kCardSize) {
            fprintf(stderr, "%s: not a card of %d bytes\n", argv[i], kCardSize);
            return 1;
        }
        struct Out out = {text, 0};
        /* The path is shown as a heading only when several cards are listed, with a blank line
           before each but the first. */
        if (argc > 2) {
            if (i > 1) put(&out, "\n", 1);
            put_str(&out, "== ");
            put_str(&out, argv[i]);
            put_str(&out, " ==\n");
        }
        /* Stops at the first file that isn't a card; the tables of the cards before it have
           already been written. */
        if (list_card(card, argv[i], &out) != 0) return 1;
        /* A short write counts as a failure and isn't continued. */
        if (write(STDOUT_FILENO, out.text, out.size) != (ssize_t)out.size) return 1;
    }
    free(buffer);
    return 0;
}
