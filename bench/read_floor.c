/* The floor for listing many cards in one process: reads each file named on
 * the command line into one reused buffer, as far as the longest card file
 * plus one byte, and writes nothing. A program that lists cards cannot do
 * less per card than this.
 *
 *   cc -O2 -o read_floor bench/read_floor.c && ./read_floor card...
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

enum { kBound = 134977 };

int main(int argc, char **argv) {
    unsigned char *buffer = malloc(kBound);
    unsigned long total = 0;
    if (buffer == NULL) return 1;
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
