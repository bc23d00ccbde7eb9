/* SPDX-License-Identifier: MIT */
/* The public header as a C program sees it: the export writes the "AB C"
 * file, the opening and three notes of eight bytes. */
#include "tarnwick/tarnwick.h"

#include <ctype.h>
#include <stdio.h>

#include "tests/Opening.h"

/* Bytes in a string of hex pairs. */
static long HexBytes(const char* hex) {
    long digits = 0;
    for (; *hex != '\0'; ++hex) {
        digits += isxdigit((unsigned char)*hex) != 0;
    }
    return digits / 2;
}

int main(int argc, char** argv) {
    static const TarnwickChar16 text[] = {'A', 'B', ' ', 'C', 0};
    TarnwickChar16 path[512];
    size_t i;
    long size;
    long expected;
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
    /* The track's length field stands between the header and the opening. */
    expected = HexBytes(TARNWICK_OPENING_HEADER) + 4 + HexBytes(TARNWICK_OPENING_EVENTS) + 3 * 8 +
               HexBytes(TARNWICK_OPENING_END);
    if (size != expected) {
        fprintf(stderr, "file is %ld bytes, not %ld\n", size, expected);
        return 1;
    }
    printf("1 passed, 0 failed\n");
    return 0;
}
