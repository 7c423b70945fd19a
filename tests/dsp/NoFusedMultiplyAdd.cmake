# The dsp library must contain no fused multiply-add: contracting a x b + c into one instruction
# skips a rounding, and the results would no longer be the same bits as on a processor (or with
# a compiler) that does not contract. -ffp-contract=off keeps the compilers from it; this proves
# it from the built code, on x86 (vfmadd..., vfnmsub..., the FMA4 forms) and on 64-bit Arm
# (fmadd, fmsub, fnmadd, fnmsub, and the vector fmla, fmls).
#
#   cmake -DOBJDUMP=<objdump> -DLIBRARY=<libondrel_dsp.a> -P NoFusedMultiplyAdd.cmake
execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${LIBRARY}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()
string(LENGTH "${listing}" size)
if(size LESS 1000)
    message(FATAL_ERROR "${OBJDUMP} listed no code in ${LIBRARY}")
endif()

# An instruction line is "  <address>:<tab><mnemonic><tab or end>".
string(REGEX MATCHALL "\n *[0-9a-f]+:\t(vfn?m(add|sub)[a-z0-9]*|fn?madd|fn?msub|fml[as](l2?)?)[ \t\n][^\n]*" found "${listing}")
list(LENGTH found count)
if(count GREATER 0)
    list(SUBLIST found 0 10 first)
    string(REPLACE ";" "" first "${first}")
    message(FATAL_ERROR "${count} fused multiply-add instructions in ${LIBRARY}, the first:${first}")
endif()
message(STATUS "No fused multiply-add in ${LIBRARY}")
