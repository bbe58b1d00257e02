# JUCE comes from the system package by default; -DPELLORIC_JUCE_DIR=/path/to/JUCE uses a checkout
# instead (macOS builds, JUCE 8).
set(PELLORIC_JUCE_DIR "" CACHE PATH "A JUCE source checkout to build against instead of the installed package")
if(PELLORIC_JUCE_DIR)
    add_subdirectory(${PELLORIC_JUCE_DIR} ${CMAKE_BINARY_DIR}/juce EXCLUDE_FROM_ALL)
else()
    find_package(JUCE CONFIG REQUIRED)
endif()
