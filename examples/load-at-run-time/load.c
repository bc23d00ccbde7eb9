/* SPDX-License-Identifier: MIT */
/* Loads the shared library at run time by its name, as a host application
 * does, finds the export and calls it:
 *   make
 *   ./load hello.mid
 * The library is found where the dynamic loader looks (LD_LIBRARY_PATH for
 * an installation outside the system's folders). No header is needed: the
 * host declares the call itself. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>

typedef int32_t (*WriteMIDIInstrumentsCall)(const char16_t* text, int32_t duration,
                                            const char16_t* fileName, int32_t instrument);

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE (an ASCII name)\n", argv[0]);
        return 2;
    }
    /* The name as UTF-16; this host keeps to ASCII names. */
    const size_t length = strlen(argv[1]);
    char16_t* fileName = malloc((length + 1) * sizeof *fileName);
    if (fileName == NULL) {
        return 1;
    }
    for (size_t i = 0; i <= length; ++i) {
        if ((unsigned char)argv[1][i] > 0x7F) {
            fprintf(stderr, "%s: the file name is not ASCII\n", argv[0]);
            free(fileName);
            return 2;
        }
        fileName[i] = (unsigned char)argv[1][i];
    }

    void* module = dlopen("libtarnwick.so.1", RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "%s: %s\n", argv[0], dlerror());
        free(fileName);
        return 1;
    }
    void* symbol = dlsym(module, "WriteMIDIInstruments");
    if (symbol == NULL) {
        fprintf(stderr, "%s: %s\n", argv[0], dlerror());
        dlclose(module);
        free(fileName);
        return 1;
    }
    /* POSIX guarantees that a function's address survives this copy; ISO C
     * has no cast from an object pointer to a function pointer. */
    WriteMIDIInstrumentsCall call;
    memcpy(&call, &symbol, sizeof call);
    /* Half a second a note (24 ticks are one second) on program 46, the
     * Orchestral Harp. */
    const int32_t result = call(u"Hello, world", 12, fileName, 46);
    dlclose(module);
    free(fileName);
    printf("WriteMIDIInstruments returned %d\n", (int)result);
    return result == 999 ? 0 : 1;
}
