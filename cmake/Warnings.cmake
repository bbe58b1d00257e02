# Our own targets build with warnings; JUCE's module sources are left as they are.
add_library(pelloric_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(pelloric_warnings INTERFACE -Wall -Wextra -Wshadow -Wno-unused-parameter)
endif()
