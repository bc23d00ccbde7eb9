/* SPDX-License-Identifier: MIT */
/* The public header as a C program sees it: the export writes the 79-byte
 * "AB C" file. */
#include "tarnwick/tarnwick.h"

#include <stdio.h>

int main(int argc, char** argv) {
    static const TarnwickChar16 text[] = {'A', 'B', ' ', 'C', 0};
    TarnwickChar16 path[512];
    size_t i;
    long size;
    FILE* file;
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    for (i = 0; argv[1][i] != '\0' && i + 1 < sizeof path / sizeof path[0]; ++i) {
        path[i] = (TarnwickChar16)(unsigned char)argv[1][i];
    }
    path[i] = 0;
    if (WriteMIDIInstruments(text, 48, path, 0) != 999) {
        fprintf(stderr, "result is not 999\n");
        return 1;
    }
    file = fopen(argv[1], "rb");
    if (file == NULL) {
        fprintf(stderr, "no file written\n");
        return 1;
    }
    fseek(file, 0, SEEK_END);
    size = ftell(file);
    fclose(file);
    if (size != 79) {
        fprintf(stderr, "file is %ld bytes, not 79\n", size);
        return 1;
    }
    printf("1 passed, 0 failed\n");
    return 0;
}
