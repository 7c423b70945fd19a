# The curve's AVX2 file may export nothing but its entry points: any other global symbol (an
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
    if(NOT line MATCHES ":ClipCurveWide\\.cpp\\.o(bj)?:")
        continue()
    endif()
    # The exception-handling personality reference and clang's terminate helper hold no
    # arithmetic.
    if(line MATCHES " [A-Za-z] (ondrel::dsp::curvekernel::(applyWide|haveWideLoop)\\(|DW\\.ref\\.__gxx_personality_v0$|__clang_call_terminate$)")
        math(EXPR found "${found} + 1")
        continue()
    endif()
    message(FATAL_ERROR "ClipCurveWide exports more than its entry points:\n${line}")
endforeach()
if(found LESS 2)
    message(FATAL_ERROR "ClipCurveWide's entry points are missing from ${LIBRARY}:\n${listing}")
endif()
message(STATUS "ClipCurveWide exports only its entry points")
