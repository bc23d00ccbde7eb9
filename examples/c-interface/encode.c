/* SPDX-License-Identifier: MIT */
/* The C interface from a C program: the options by name, as the tarnwick
 * tool takes them, and the file encoded into memory, then written out.
 *   encode OUT.mid TEXT [NAME=VALUE...]     e.g. melody=true scale=blues key=E */
#include <stdio.h>
#include <string.h>

#include "tarnwick/NoteFile.h"

int main(int argc, char** argv) {
    static unsigned char file[1 << 16];
    TarnwickOptions options;
    TarnwickResult result;
    char words[256];
    FILE* out;
    int i;
    if (argc < 3) {
        fprintf(stderr, "usage: %s OUT.mid TEXT [NAME=VALUE...]\n", argv[0]);
        return 2;
    }
    TarnwickDefaultOptions(&options);
    for (i = 3; i < argc; ++i) {
        char name[64];
        const char* equals = strchr(argv[i], '=');
        size_t length = equals != NULL ? (size_t)(equals - argv[i]) : 0;
        int32_t error;
        if (equals == NULL || length >= sizeof name) {
            fprintf(stderr, "%s: '%s' is not NAME=VALUE\n", argv[0], argv[i]);
            return 2;
        }
        memcpy(name, argv[i], length);
        name[length] = '\0';
        error = TarnwickSetOption(&options, name, equals + 1);
        if (error != TARNWICK_OK) {
            fprintf(stderr, "%s: %s: %s\n", argv[0], argv[i], TarnwickErrorText(error));
            return 2;
        }
    }
    if (TarnwickEncode(argv[2], strlen(argv[2]), &options, file, sizeof file, &result) !=
        TARNWICK_OK) {
        TarnwickMessage(&result, words, sizeof words);
        fprintf(stderr, "%s: %s (%s)\n", argv[0], words, TarnwickErrorName(result.error));
        return 1;
    }
    out = fopen(argv[1], "wb");
    if (out == NULL || fwrite(file, 1, result.size, out) != result.size || fclose(out) != 0) {
        perror(argv[1]);
        return 1;
    }
    printf("%s: %lu bytes (tarnwick %s)\n", argv[1], (unsigned long)result.size,
           TarnwickVersion());
    return 0;
}
