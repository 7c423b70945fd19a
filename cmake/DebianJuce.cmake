# What Debian's packaged JUCE (7.0.5) needs that upstream JUCE would do by itself.
#
# - The package has no bundled FLAC or Ogg Vorbis sources. FLAC is built against the system's
#   libFLAC (libflac-dev) when pkg-config finds it, and switched off otherwise; Ogg Vorbis is off.
# - Its juce_add_plugin ignores LV2URI and falls back to the bare product name, which LV2 hosts
#   resolve as a file path. JucePlugin_LV2URI is defined on the shared-code target instead, so
#   both the plug-in binary and the Turtle generator see our URI.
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

function(ondrel_apply_debian_juce_quirks target lv2_uri)
    if(ONDREL_HAVE_FLAC)
        target_compile_definitions(${target} PUBLIC JUCE_USE_FLAC=1 JUCE_INCLUDE_FLAC_CODE=0)
        target_link_libraries(${target} PUBLIC PkgConfig::ONDREL_SYSTEM_FLAC)
    else()
        target_compile_definitions(${target} PUBLIC JUCE_USE_FLAC=0)
    endif()
    target_compile_definitions(${target}
        PUBLIC
            JucePlugin_LV2URI="${lv2_uri}"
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
