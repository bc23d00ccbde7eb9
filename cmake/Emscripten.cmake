# SPDX-License-Identifier: MIT
# WebAssembly, in one of two builds: with the tests, the test suite run
# under node (the same tests as a native build, less what node cannot do,
# each skip saying why); without them, the module of the C interface and
# the npm package (wasm/). The suite's threads need every object built for
# shared memory, which the module, loaded by a page, must not need.

# emcmake asks node for WebAssembly threads by a flag that node 20 refuses,
# as it has them without.
list(REMOVE_ITEM CMAKE_CROSSCOMPILING_EMULATOR --experimental-wasm-threads)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}" CACHE FILEPATH
    "Runs the programs of this build" FORCE)

if(NOT TARNWICK_BUILD_TESTS)
  return()
endif()

# Threads for the tests that start them: every object must be built for
# shared memory, and main runs on a thread of its own so that it may wait
# for the others; the program ends when main does.
add_compile_options(-pthread)
add_link_options(-pthread -sPROXY_TO_PTHREAD=1 -sEXIT_RUNTIME=1)
# The programs read and write the host's files, as native ones do. The
# export's longest texts need more than the default memory; growing it is
# slow for JavaScript that reads it, which the tests hardly do. Compiled at
# once rather than streamed, since node's fetch cannot take a file's path.
add_link_options(-sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -Wno-pthreads-mem-growth
                 -sWASM_ASYNC_COMPILATION=0)
