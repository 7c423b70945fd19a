# What Debian's packaged JUCE (7.0.5) needs that upstream JUCE would do by itself.
#
# - The package has no bundled FLAC or Ogg Vorbis sources. FLAC is built against the system's
#   libFLAC (libflac-dev) when pkg-config finds it, and switched off otherwise; Ogg Vorbis is off.
# - VST3 must not claim to replace a VST2 build (there is no VST2 SDK).
# - Curl and the web browser component pull in libraries a plug-in does not need.
# - Debug builds would print the framework's version to stderr from a static initialiser; the
#   plug-in writes no log, and the command-line tools keep stderr for their own messages.
# - The module headers are marked as system headers so that our warning flags apply to our
#   code only.

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
    pkg_check_modules(ONDREL_SYSTEM_FLAC QUIET IMPORTED_TARGET flac)
endif()
if(ONDREL_SYSTEM_FLAC_FOUND)
    set(ONDREL_HAVE_FLAC ON)
else()
    set(ONDREL_HAVE_FLAC OFF)
    message(STATUS "libFLAC not found (package libflac-dev): FLAC files are not supported")
endif()

function(ondrel_apply_debian_juce_quirks target)
    if(ONDREL_HAVE_FLAC)
        target_compile_definitions(${target} PUBLIC JUCE_USE_FLAC=1 JUCE_INCLUDE_FLAC_CODE=0)
        target_link_libraries(${target} PUBLIC PkgConfig::ONDREL_SYSTEM_FLAC)
    else()
        target_compile_definitions(${target} PUBLIC JUCE_USE_FLAC=0)
    endif()
    target_compile_definitions(${target}
        PUBLIC
            JUCE_VST3_CAN_REPLACE_VST2=0
            JUCE_USE_CURL=0
            JUCE_WEB_BROWSER=0
            JUCE_USE_OGGVORBIS=0
            JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_REPORT_APP_USAGE=0
            JUCE_DISABLE_JUCE_VERSION_PRINTING=1
            JUCE_MODAL_LOOPS_PERMITTED=1
            JUCE_STRICT_REFCOUNTEDPOINTER=1)
    target_include_directories(${target} SYSTEM PUBLIC "${JUCE_MODULES_DIR}")
endfunction()

# A console or GUI program that links the shared-code target must be compiled with the same
# preprocessor definitions and include paths as that target, or the framework's headers would
# describe different classes on either side of the link.
function(ondrel_link_shared_code target)
    target_link_libraries(${target} PRIVATE Ondrel)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Ondrel,COMPILE_DEFINITIONS>)
    target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:Ondrel,INCLUDE_DIRECTORIES>)
endfunction()

# Plug-in wrappers that allocate nothing per audio block.
#
# The framework's VST3 wrapper (Debian's JUCE 7.0.5) allocates in its audio callback, and a
# plug-in must not (the host tests count it: tests/hosts, ProcessingAllocatesNothing): it copies
# each bus's channel mapping (which holds a vector) on every process call where a reference
# does; later framework versions take the reference, and then nothing is changed. (The LV2
# entry points are our own, source/lv2, and the framework's LV2 wrapper is not built.)
# The fix is a copy of the framework's file with that one line changed, written at configure time
# into the build directory (never into the sources) and compiled for the VST3 target only
# instead of the original. If a framework version has neither the line nor its fixed form,
# configuring stops: the changed framework must be looked at, not shipped with the fault unseen.

# Writes <copy> as <original> with <faulty> replaced by <fixed>, and sets <out_var> to TRUE; or,
# if the original already has the fixed form only, writes nothing and sets <out_var> to FALSE.
function(_ondrel_patched_framework_copy out_var original copy faulty fixed)
    if(NOT EXISTS "${original}")
        message(FATAL_ERROR "The framework file ${original} is missing; the allocation fix needs it.")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}")
    file(READ "${original}" text)
    string(FIND "${text}" "${faulty}" at_faulty)
    if(at_faulty EQUAL -1)
        string(FIND "${text}" "${fixed}" at_fixed)
        if(at_fixed EQUAL -1)
            message(FATAL_ERROR "Neither the line to fix nor its fixed form is in ${original}:\n"
                                "  ${faulty}\nThis framework version needs a look (cmake/DebianJuce.cmake).")
        endif()
        set(${out_var} FALSE PARENT_SCOPE)
        return()
    endif()
    string(REPLACE "${faulty}" "${fixed}" text "${text}")
    set(old_copy "")
    if(EXISTS "${copy}")
        file(READ "${copy}" old_copy)
    endif()
    if(NOT old_copy STREQUAL text) # rewritten only when it changes, so nothing rebuilds needlessly
        file(WRITE "${copy}" "${text}")
    endif()
    set(${out_var} TRUE PARENT_SCOPE)
endfunction()

function(ondrel_allocation_free_wrappers plugin_target)
    set(patched_root "${CMAKE_BINARY_DIR}/juce-patched")

    if(TARGET ${plugin_target}_VST3)
        # The mapping class is in a header the wrapper includes by its module path, so the fixed
        # copy goes into a directory searched before the framework's, for the VST3 target only.
        set(header "")
        foreach(candidate juce_audio_processors/format_types/juce_VST3Common.h
                          juce_audio_processors_headless/format_types/juce_VST3Common.h)
            if(NOT header AND EXISTS "${JUCE_MODULES_DIR}/${candidate}")
                set(header "${candidate}")
            endif()
        endforeach()
        if(NOT header)
            message(FATAL_ERROR "juce_VST3Common.h not found under ${JUCE_MODULES_DIR}")
        endif()
        _ondrel_patched_framework_copy(vst3_patched "${JUCE_MODULES_DIR}/${header}" "${patched_root}/VST3/${header}"
            "const auto mapping = map[busIndex];"
            "const auto& mapping = map[busIndex];")
        if(vst3_patched)
            target_include_directories(${plugin_target}_VST3 BEFORE PRIVATE "${patched_root}/VST3")
            message(STATUS "VST3 wrapper: built with the channel mapping taken by reference (${patched_root}/VST3/${header})")
        endif()

        # The wrapper keeps a thread-local flag. In a library a host opens at run time, glibc
        # makes such a variable's storage on a thread's first use of it, with malloc: the first
        # process call on every new audio thread would allocate. The initial-exec model puts it
        # in the static TLS block every thread is created with (the library is then marked
        # STATIC_TLS, which glibc's reserve for late-loaded libraries serves).
        if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
            target_compile_options(${plugin_target}_VST3 PRIVATE -ftls-model=initial-exec)
        endif()
    endif()
endfunction()
