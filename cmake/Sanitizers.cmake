# -DPELLORIC_SANITIZE=address,undefined or =thread instruments every target.
set(PELLORIC_SANITIZE "" CACHE STRING "Comma-separated sanitizers to build with")
if(PELLORIC_SANITIZE)
    add_compile_options(-fsanitize=${PELLORIC_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${PELLORIC_SANITIZE})
endif()
