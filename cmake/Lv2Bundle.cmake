# The LV2 bundle: our own entry points (source/lv2) around the shared code, and its Turtle,
# which a small program linking the same shared code writes at build time from the parameter
# table and the factory presets.
#
#   ONDREL_LV2_TARGET      the target that builds the bundle (binary and Turtle)
#   ONDREL_LV2_BUNDLE_DIR  the built bundle, a directory to install as it is

set(ONDREL_LV2_TARGET Ondrel_LV2)
set(ONDREL_LV2_BUNDLE_DIR "${CMAKE_BINARY_DIR}/lv2/Ondrel.lv2")

add_executable(ondrel-lv2-turtle source/lv2/Lv2TurtleMain.cpp source/lv2/Lv2Ports.h)
ondrel_link_shared_code(ondrel-lv2-turtle)
target_compile_definitions(ondrel-lv2-turtle PRIVATE ONDREL_LV2_URI="${ONDREL_LV2_URI}")

set(ondrel_lv2_turtle
    "${ONDREL_LV2_BUNDLE_DIR}/manifest.ttl"
    "${ONDREL_LV2_BUNDLE_DIR}/ondrel.ttl"
    "${ONDREL_LV2_BUNDLE_DIR}/presets.ttl")
add_custom_command(
    OUTPUT ${ondrel_lv2_turtle}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${ONDREL_LV2_BUNDLE_DIR}"
    COMMAND ondrel-lv2-turtle "${ONDREL_LV2_BUNDLE_DIR}" Ondrel.so ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
    DEPENDS ondrel-lv2-turtle
    COMMENT "Writing the LV2 bundle's Turtle"
    VERBATIM)

add_library(${ONDREL_LV2_TARGET} MODULE source/lv2/Lv2Plugin.cpp source/lv2/Lv2Ports.h ${ondrel_lv2_turtle})
ondrel_link_shared_code(${ONDREL_LV2_TARGET})
# The window sets its X11 size hints itself (the framework loads libX11 at run time).
find_package(X11 REQUIRED)
target_link_libraries(${ONDREL_LV2_TARGET} PRIVATE X11::X11)
target_compile_definitions(${ONDREL_LV2_TARGET} PRIVATE ONDREL_LV2_URI="${ONDREL_LV2_URI}")
set_target_properties(${ONDREL_LV2_TARGET} PROPERTIES
    PREFIX ""
    OUTPUT_NAME Ondrel
    # $<1:...> keeps multi-config generators from adding a configuration folder.
    LIBRARY_OUTPUT_DIRECTORY "$<1:${ONDREL_LV2_BUNDLE_DIR}>"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/source/lv2/exports.map")
target_link_options(${ONDREL_LV2_TARGET} PRIVATE
    "-Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/source/lv2/exports.map" -Wl,--no-undefined)
ondrel_own_code_warnings(source/lv2/Lv2Plugin.cpp source/lv2/Lv2TurtleMain.cpp)
