# Fuzz build: -DONDREL_FUZZ=ON with clang (CC=clang-19 CXX=clang++-19), best with
# -DONDREL_BUILD_PLUGINS=OFF so that only the shared-code target and the fuzz target are built.
# Everything, the framework's modules included, is compiled with coverage instrumentation for the
# fuzzer and with AddressSanitizer and UndefinedBehaviorSanitizer; only the fuzz target links the
# fuzzer's own main. Undefined behaviour aborts like any other finding instead of being reported and
# passed over.

option(ONDREL_FUZZ "Build the fuzz targets (clang, libFuzzer, ASan, UBSan)" OFF)

if(ONDREL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "ONDREL_FUZZ needs clang: configure with CC=clang-19 CXX=clang++-19")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer -g)
    # clang warns about the framework's use of std::stable_sort, which libstdc++ 12 implements
    # with the deprecated std::get_temporary_buffer; nothing to act on in this build.
    add_compile_options(-Wno-deprecated-declarations)
    add_link_options(-fsanitize=address,undefined)
endif()
