# One deliverable per product: the plug-in formats, a renderer, and a target that tests and
# benchmarks link so the product's code and JUCE compile once per product.

# Component identity. Hosts store these in projects: never change them.
set(PELLORIC_COMPANY_NAME "Quorvane Audio")
set(PELLORIC_COMPANY_WEBSITE "https://quorvane.audio")
set(PELLORIC_MANUFACTURER_CODE Qvrn)
set(PELLORIC_BUNDLE_PREFIX audio.quorvane.pelloric)
set(PELLORIC_LV2_URI_BASE "https://quorvane.audio/plugins/pelloric")

get_filename_component(PELLORIC_ROOT_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(PELLORIC_SOURCE_DIR ${PELLORIC_ROOT_DIR}/source)
set(PELLORIC_PRODUCT_SOURCES
    ${PELLORIC_SOURCE_DIR}/processor/PluginProcessor.cpp
    ${PELLORIC_SOURCE_DIR}/processor/ProcessorState.cpp
    ${PELLORIC_SOURCE_DIR}/processor/UserPresets.cpp
    ${PELLORIC_SOURCE_DIR}/editor/PluginEditor.cpp
    ${PELLORIC_SOURCE_DIR}/editor/PresetBrowser.cpp
    ${PELLORIC_SOURCE_DIR}/editor/FaceplateLookAndFeel.cpp
    ${PELLORIC_SOURCE_DIR}/editor/LiveMeters.cpp
    ${PELLORIC_SOURCE_DIR}/editor/OverlayButtons.cpp)

function(pelloric_add_product)
    cmake_parse_arguments(ARG "" "NAME;INDEX;CODE" "CLAP_FEATURES" ${ARGN})

    set(formats VST3 LV2 Standalone)
    if(APPLE)
        list(APPEND formats AU)
    endif()

    set(lv2_uri "${PELLORIC_LV2_URI_BASE}/${ARG_NAME}")

    juce_add_plugin(${ARG_NAME}
        PRODUCT_NAME ${ARG_NAME}
        PLUGIN_NAME ${ARG_NAME}
        DESCRIPTION "${ARG_NAME} by ${PELLORIC_COMPANY_NAME}"
        VERSION ${PROJECT_VERSION}
        COMPANY_NAME "${PELLORIC_COMPANY_NAME}"
        COMPANY_WEBSITE "${PELLORIC_COMPANY_WEBSITE}"
        BUNDLE_ID ${PELLORIC_BUNDLE_PREFIX}.${ARG_NAME}
        PLUGIN_MANUFACTURER_CODE ${PELLORIC_MANUFACTURER_CODE}
        PLUGIN_CODE ${ARG_CODE}
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        COPY_PLUGIN_AFTER_BUILD FALSE
        FORMATS ${formats}
        AU_MAIN_TYPE kAudioUnitType_Effect
        AU_EXPORT_PREFIX ${ARG_NAME}AU
        VST3_CATEGORIES Fx
        LV2URI ${lv2_uri})

    # The C codecs JUCE carries (libFLAC, libvorbis) shift negative and overflowing values, as they
    # always have; they stay unchanged, so the shift checks leave that one module out.
    if(PELLORIC_SANITIZE MATCHES "undefined")
        set_source_files_properties(${PELLORIC_JUCE_DIR}/modules/juce_audio_formats/juce_audio_formats.cpp
            TARGET_DIRECTORY ${ARG_NAME} PROPERTIES COMPILE_OPTIONS -fno-sanitize=shift)
    endif()

    target_sources(${ARG_NAME} PRIVATE ${PELLORIC_PRODUCT_SOURCES})
    target_include_directories(${ARG_NAME} PUBLIC ${PELLORIC_SOURCE_DIR} ${PELLORIC_SOURCE_DIR}/processor ${PELLORIC_SOURCE_DIR}/editor)

    target_compile_definitions(${ARG_NAME} PUBLIC
        PELLORIC_PRODUCT_INDEX=${ARG_INDEX}
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        # JUCE's own codecs, for the renderer: the material sound designers hold.
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0)
    # Our own Standalone application, which prefers a running JACK server on a first start.
    target_compile_definitions(${ARG_NAME}_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
    target_sources(${ARG_NAME}_Standalone PRIVATE ${PELLORIC_SOURCE_DIR}/standalone/StandaloneApp.cpp)

    # JACK beside ALSA in the Standalone. JUCE opens libjack at run time, so the app starts and
    # offers ALSA where JACK is not installed; building needs only the headers.
    target_compile_definitions(${ARG_NAME} PRIVATE JUCE_JACK=1 JUCE_JACK_CLIENT_NAME="${ARG_NAME}")
    # The system's image libraries where there are, not JUCE's copies: Debian allows no embedded
    # copies of a library in its packages.
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        find_package(PNG REQUIRED)
        find_package(JPEG REQUIRED)
        target_compile_definitions(${ARG_NAME} PRIVATE JUCE_INCLUDE_PNGLIB_CODE=0 JUCE_INCLUDE_JPEGLIB_CODE=0)
        target_link_libraries(${ARG_NAME} PRIVATE PNG::PNG JPEG::JPEG)
    endif()

    target_link_libraries(${ARG_NAME}
        PRIVATE
            pelloric_faceplates
            juce::juce_audio_utils
            pelloric_warnings
        PUBLIC
            pelloric_products
            juce::juce_recommended_config_flags)

    add_executable(${ARG_NAME}-render
        ${PELLORIC_ROOT_DIR}/tools/render/main.cpp
        ${PELLORIC_ROOT_DIR}/tools/render/AudioFiles.cpp
        ${PELLORIC_ROOT_DIR}/tools/render/BatchRender.cpp
        ${PELLORIC_ROOT_DIR}/tools/render/ProgressLine.cpp
        ${PELLORIC_ROOT_DIR}/tools/render/RenderOptions.cpp
        ${PELLORIC_ROOT_DIR}/tools/render/DemoPhrase.cpp
        ${PELLORIC_ROOT_DIR}/tools/render/Renderer.cpp
        ${PELLORIC_ROOT_DIR}/tools/render/Snapshot.cpp
        ${PELLORIC_ROOT_DIR}/tools/render/FragmentEvents.cpp)
    pelloric_link_product(${ARG_NAME}-render ${ARG_NAME})
    target_link_libraries(${ARG_NAME}-render PRIVATE pelloric_material)

    pelloric_add_clap(${ARG_NAME} FEATURES ${ARG_CLAP_FEATURES})
endfunction()

# Lets a console program, test or benchmark use a product's compiled code and JUCE headers.
function(pelloric_link_product target product)
    target_link_libraries(${target} PRIVATE ${product} pelloric_warnings)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${product},INCLUDE_DIRECTORIES>)
endfunction()
