/* SPDX-License-Identifier: MIT */
/* Writes a text as a MIDI file through the shared library, found with
 * pkg-config:
 *   make
 *   ./melody hello.mid "Hello, world"
 * The export reports nothing (it returns 999 whatever happened), so this
 * program cannot tell whether the file was written; see ../cpp-cmake for the
 * C++ entry that can. */
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>

#include <tarnwick/tarnwick.h>

/* The locale's multibyte string (as a rule UTF-8) as NUL-terminated UTF-16,
 * or NULL if it is not valid. Free the result. */
static char16_t* ToUTF16(const char* text) {
    const size_t length = strlen(text);
    /* A character never takes more UTF-16 units than bytes. */
    char16_t* result = malloc((length + 1) * sizeof *result);
    if (result == NULL) {
        return NULL;
    }
    mbstate_t state;
    memset(&state, 0, sizeof state);
    size_t count = 0;
    size_t done = 0;
    while (done < length) {
        const size_t used = mbrtoc16(&result[count], text + done, length - done, &state);
        if (used == (size_t)-1 || used == (size_t)-2) {
            free(result);
            return NULL;
        }
        if (used != (size_t)-3) { /* -3: the second half of a surrogate pair */
            done += used;
        }
        ++count;
    }
    result[count] = 0;
    return result;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s FILE TEXT\n", argv[0]);
        return 2;
    }
    setlocale(LC_ALL, "");
    char16_t* fileName = ToUTF16(argv[1]);
    char16_t* text = ToUTF16(argv[2]);
    if (fileName == NULL || text == NULL) {
        fprintf(stderr, "%s: the arguments are not valid text in this locale\n", argv[0]);
        return 2;
    }
    /* Half a second a note (24 ticks are one second) on program 46, the
     * Orchestral Harp. */
    const int32_t result = WriteMIDIInstruments(text, 12, fileName, 46);
    free(text);
    free(fileName);
    printf("WriteMIDIInstruments returned %d\n", (int)result);
    return 0;
}
