# The two libraries, from the unmodified sources that scripts/fetch-sources.sh unpacks.
set(sources ${PROJECT_SOURCE_DIR}/build/sources)

add_library(fdt STATIC
    ${sources}/libfdt/fdt.c
    ${sources}/libfdt/fdt_empty_tree.c
    ${sources}/libfdt/fdt_ro.c
    ${sources}/libfdt/fdt_rw.c
    ${sources}/libfdt/fdt_sw.c
    ${sources}/libfdt/fdt_wip.c)
target_include_directories(fdt SYSTEM PUBLIC ${sources}/libfdt)
target_compile_options(fdt PRIVATE -ffunction-sections)

add_library(xz STATIC
    ${sources}/xz/xz_dec_bcj.c
    ${sources}/xz/xz_dec_lzma2.c
    ${sources}/xz/xz_dec_stream.c)
target_include_directories(xz SYSTEM PUBLIC ${sources}/xz)
target_compile_options(xz PRIVATE "SHELL:-include startup/xz_settings.h")
if(CMAKE_CROSSCOMPILING)
    # Boot time is spent here. A range decoder's branches are coin tosses: guessing them misleads
    # the register allocator, and predicating them runs both sides. Each flag saves two or more
    # instructions in a hundred, on `make bench` and on other code alike.
    target_compile_options(xz PRIVATE -O3 -fno-guess-branch-probability -fno-if-conversion2)
endif()
