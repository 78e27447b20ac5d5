/* The floor for `quorvix export --all CARD DIR` of a raw card, with the
 * guarantees quorvix keeps: every active save of the card written as an
 * .mcs file (its directory frame, settled as a save's first frame, then its
 * blocks) through a temporary file in DIR that is flushed before it is
 * renamed to its name (never replacing a file), and DIR flushed once after
 * the renames. A crash leaves each file old or new, never torn.
 *
 *   cc -O2 -o export_floor bench/export_floor.c && ./export_floor CARD DIR
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum {
    kCardSize = 131072,
    kPage = 4096,
    kFrameSize = 128,
    kBlockSize = 8192,
    kSlots = 15,
    kFirst = 0x51,
    kMiddle = 0x52,
    kLast = 0x53,
};

static int fail(const char *what) {
    perror(what);
    return 1;
}

/* Writes `size` bytes to DIR/name by a flushed temporary file and a rename
 * that refuses to replace. */
static int write_file(int dir, const char *name, const uint8_t *bytes, size_t size) {
    char temp[64];
    snprintf(temp, sizeof temp, ".export-%ld.tmp", (long)getpid());
    const int fd = openat(dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail(temp);
    if (write(fd, bytes, size) != (ssize_t)size || fsync(fd) != 0) {
        close(fd);
        unlinkat(dir, temp, 0);
        return fail(name);
    }
    close(fd);
    if (renameat2(dir, temp, dir, name, RENAME_NOREPLACE) != 0) {
        unlinkat(dir, temp, 0);
        return fail(name);
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fputs("usage: export_floor CARD DIR\n", stderr);
        return 2;
    }
    uint8_t *card = NULL;
    if (posix_memalign((void **)&card, kPage, kCardSize + 1) != 0) return 1;
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(argv[1]);
    size_t got = 0;
    for (;;) {
        const ssize_t n = read(fd, card + got, kCardSize + 1 - got);
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    if (got != kCardSize || card[0] != 'M' || card[1] != 'C') {
        fprintf(stderr, "%s: not a raw card\n", argv[1]);
        return 1;
    }
    const int dir = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail(argv[2]);

    static uint8_t file[kFrameSize + kSlots * kBlockSize];
    for (int i = 0; i < kSlots; ++i) {
        const uint8_t *frame = card + (size_t)(i + 1) * kFrameSize;
        if (frame[0] != kFirst) continue;
        /* The chain, as far as its last block. */
        int chain[kSlots + 1];
        size_t blocks = 0;
        chain[blocks++] = i;
        for (unsigned cur = (unsigned)i; blocks <= kSlots;) {
            const unsigned next = card[(size_t)(cur + 1) * kFrameSize + 8];
            if (next >= kSlots) break;
            const uint8_t state = card[(size_t)(next + 1) * kFrameSize];
            if (state != kMiddle && state != kLast) break;
            chain[blocks++] = (int)next;
            if (state == kLast) break;
            cur = next;
        }
        memcpy(file, frame, kFrameSize);
        const uint32_t size = (uint32_t)(blocks * kBlockSize);
        for (int b = 0; b < 4; ++b) file[4 + b] = (uint8_t)(size >> (8 * b));
        file[8] = blocks > 1 ? 1 : 0xFF;
        file[9] = blocks > 1 ? 0 : 0xFF;
        uint8_t sum = 0;
        for (int k = 0; k < kFrameSize - 1; ++k) sum ^= file[k];
        file[kFrameSize - 1] = sum;
        for (size_t b = 0; b < blocks; ++b) {
            memcpy(file + kFrameSize + b * kBlockSize, card + (size_t)(chain[b] + 1) * kBlockSize,
                   kBlockSize);
        }

        char name[32];
        size_t n = 0;
        for (; n < 20 && frame[0x0A + n] != 0; ++n) {
            const char c = (char)frame[0x0A + n];
            name[n] = (c < 0x20 || c == 0x7F || c == '/' || c == '\\') ? '_' : c;
        }
        memcpy(name + n, ".mcs", 5);
        if (write_file(dir, name, file, kFrameSize + blocks * kBlockSize) != 0) return 1;
    }
    if (fsync(dir) != 0) return fail(argv[2]);
    close(dir);
    free(card);
    return 0;
}
