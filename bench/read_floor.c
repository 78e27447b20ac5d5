/* The floor for reading many cards in one process: reads each file named on
 * the command line into one reused buffer, as far as the longest card file
 * plus one byte, and writes nothing. A program that reads each card whole
 * (check does) cannot do less per card than this; list, which reads a card
 * kept as it stands only where its directory and titles are, can. The buffer starts on a page boundary: the kernel
 * copies into such a buffer much faster than into one a plain malloc of this
 * size returns (16 bytes past a boundary with glibc), which makes read from
 * 10% to 2.75 times as slow, by the x86-64 processor.
 *
 *   cc -O2 -o read_floor bench/read_floor.c && ./read_floor card...
 */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

enum { kBound = 134977, kPage = 4096 };

int main(int argc, char **argv) {
    void *buffer = NULL;
    unsigned long total = 0;
    if (posix_memalign(&buffer, kPage, kBound) != 0) return 1;
    for (int i = 1; i < argc; ++i) {
        int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            perror(argv[i]);
            return 1;
        }
        for (;;) {
            ssize_t n = read(fd, buffer, kBound);
            if (n <= 0) break;
            total += (unsigned long)n;
        }
        close(fd);
    }
    free(buffer);
    return total == 0 && argc > 1;
}
