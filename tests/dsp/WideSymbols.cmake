# The files built with a wide x86 instruction set (the curve's AVX2 and AVX-512 loops, the
# oversampler's AVX loop) may export no code but their entry points: any other global function (an
# inline function or a template instantiation on shared types) could be picked by the linker in
# place of the baseline copy elsewhere, and run AVX2 code on a machine without it.
#
#   cmake -DNM=<nm> -DLIBRARY=<libondrel_dsp.a> -P WideSymbols.cmake
execute_process(COMMAND "${NM}" -g --defined-only -A -C "${LIBRARY}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(found 0)
foreach(line IN LISTS lines)
    if(NOT line MATCHES ":(ClipCurveAvx(2|512)|OversamplingAvx)\\.cpp\\.o(bj)?:")
        continue()
    endif()
    # Only code matters (T, W: strong and weak functions, i: indirect functions); data symbols,
    # such as the exception-handling personality reference or what a sanitizer adds, run nothing.
    if(NOT line MATCHES " [TWi] ")
        continue()
    endif()
    if(line MATCHES " [TWi] ondrel::dsp::curvekernel::avx(2|512)::(apply|haveLoop)\\("
       OR line MATCHES " [TWi] ondrel::dsp::oversampling_detail::avx::(stereoFullIterations|haveLoop)\\(")
        math(EXPR found "${found} + 1")
        continue()
    endif()
    # clang's terminate helper (emitted by unoptimised builds) only calls into the runtime.
    if(line MATCHES " W __clang_call_terminate$")
        continue()
    endif()
    message(FATAL_ERROR "A wide loop exports code besides its entry points:\n${line}")
endforeach()
if(found LESS 6)
    message(FATAL_ERROR "The wide loops' entry points are missing from ${LIBRARY}:\n${listing}")
endif()
message(STATUS "The wide loops export only their entry points")
