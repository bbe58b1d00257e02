# CLAP, the third plug-in format, through the vendored clap-juce-extensions wrapper.
set(PELLORIC_CLAP_EXTENSIONS_DIR ${PROJECT_SOURCE_DIR}/third_party/clap-juce-extensions)
add_subdirectory(${PELLORIC_CLAP_EXTENSIONS_DIR} ${CMAKE_BINARY_DIR}/clap-juce-extensions EXCLUDE_FROM_ALL)

# `product`_CLAP, built with `product`_VST3 and the others; the id, like the bundle ids, is stored in
# hosts' projects: never change it. Name, vendor, version and URL come from the product's JUCE target.
function(pelloric_add_clap product)
    cmake_parse_arguments(ARG "" "" "FEATURES" ${ARGN})
    clap_juce_extensions_plugin(TARGET ${product}
        CLAP_ID ${PELLORIC_BUNDLE_PREFIX}.${product}
        CLAP_FEATURES audio-effect stereo ${ARG_FEATURES})
    # Part of the product's build, like its other formats.
    add_dependencies(${product}_All ${product}_CLAP)
    # For the tests, which check that the built descriptor carries them.
    set_target_properties(${product}_CLAP PROPERTIES PELLORIC_CLAP_KIND_FEATURES "${ARG_FEATURES}")
endfunction()
