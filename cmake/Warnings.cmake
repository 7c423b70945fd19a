# Warnings for the project's own sources only. The framework's module sources are compiled into
# the same targets, so the flags go on our source files rather than on the targets, and the
# framework's headers are included as system headers (see DebianJuce.cmake).

set(ONDREL_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wnon-virtual-dtor -Woverloaded-virtual
    -Wcast-align -Wformat=2)

# Framework-free code can afford the strictest set.
set(ONDREL_DSP_WARNING_FLAGS ${ONDREL_WARNING_FLAGS} -Wsign-conversion -Wdouble-promotion -Wold-style-cast -Wnull-dereference)

function(ondrel_own_code_warnings)
    foreach(src IN LISTS ARGN)
        if(src MATCHES "\\.(cpp|cc|cxx)$")
            set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_OPTIONS ${ONDREL_WARNING_FLAGS})
        endif()
    endforeach()
endfunction()
