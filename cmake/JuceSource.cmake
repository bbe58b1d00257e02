# The JUCE release in third_party/JUCE by default; -DPELLORIC_JUCE_DIR=/path/to/JUCE builds against
# another checkout.
set(PELLORIC_JUCE_DIR ${PROJECT_SOURCE_DIR}/third_party/JUCE CACHE PATH "The JUCE source tree to build against")
if(NOT EXISTS ${PELLORIC_JUCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "PELLORIC_JUCE_DIR=${PELLORIC_JUCE_DIR} holds no JUCE checkout")
endif()
add_subdirectory(${PELLORIC_JUCE_DIR} ${CMAKE_BINARY_DIR}/juce EXCLUDE_FROM_ALL)
