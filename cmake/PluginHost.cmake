# JUCE with VST3 and LV2 hosting, for the programs that load the built plug-ins (hosted tests,
# the side-by-side benchmark). Compiled once, only for them; the plug-ins never host anything.
add_library(pelloric_plugin_host STATIC)
target_link_libraries(pelloric_plugin_host
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
    PUBLIC
        juce::juce_recommended_config_flags)
target_compile_definitions(pelloric_plugin_host PUBLIC
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STANDALONE_APPLICATION=1
    # Lets the hosted tests pump the message loop while an editor is open.
    JUCE_MODAL_LOOPS_PERMITTED=1)
# Consumers see the module headers and the module-availability flags without compiling the modules again.
target_include_directories(pelloric_plugin_host INTERFACE $<TARGET_PROPERTY:pelloric_plugin_host,INCLUDE_DIRECTORIES>)
target_compile_definitions(pelloric_plugin_host INTERFACE $<TARGET_PROPERTY:pelloric_plugin_host,COMPILE_DEFINITIONS>)
