# Debian packages, split by format as Debian ships audio plug-ins, and a metapackage that pulls
# in all of them: `make package`. CPack lays them out; dpkg-shlibdeps declares what they link.
# Only release builds are packaged.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR PELLORIC_SANITIZE)
    return()
endif()
find_program(PELLORIC_HELP2MAN help2man)
find_program(PELLORIC_GZIP gzip)
if(NOT PELLORIC_HELP2MAN OR NOT PELLORIC_GZIP)
    message(STATUS "Debian packages off: help2man and gzip are needed for the manual pages")
    return()
endif()

set(PELLORIC_PACKAGE_PREFIX pelloric)
set(PELLORIC_PACKAGE_MAINTAINER "${PELLORIC_COMPANY_NAME} <packages@quorvane.audio>")
set(PELLORIC_PACKAGE_SUMMARY "audio effects from ${PELLORIC_COMPANY_NAME}")
set(PELLORIC_PACKAGING_DIR ${PELLORIC_ROOT_DIR}/packaging)
set(PELLORIC_PACKAGE_WORK_DIR ${CMAKE_BINARY_DIR}/packaging)

# One row per plug-in format: the JUCE target suffix | the folder below /usr where hosts look |
# the virtual package Debian's plug-ins of that format provide (none yet for CLAP).
set(PELLORIC_PLUGIN_FORMATS
    "LV2|lib/lv2|lv2-plugin"
    "VST3|lib/vst3|vst3-plugin"
    "CLAP|lib/clap|")

# What each product does, for the desktop menu and the manual pages.
set(PELLORIC_PRODUCT_EFFECTS
    "quendle|spatial displacement"
    "ombrisk|inverse ambience"
    "velloway|memory degradation")

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The documentation every package carries: Debian's copyright file (ours and the vendored
# framework's licences in full) and a changelog, gzipped without a timestamp as Debian requires.
function(_pelloric_licence_body file out)
    file(READ ${file} text)
    string(REGEX REPLACE "[ \t]+\n" "\n" text "${text}")
    string(REGEX REPLACE "\n+$" "" text "${text}")
    string(REPLACE "\n" "\n " text " ${text}")
    # Two passes: the first leaves every other line of a run of empty lines.
    string(REPLACE "\n \n" "\n .\n" text "${text}")
    string(REPLACE "\n \n" "\n .\n" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
_pelloric_licence_body(${PELLORIC_ROOT_DIR}/LICENSE PELLORIC_OUR_LICENCE)
_pelloric_licence_body(${PELLORIC_JUCE_DIR}/LICENSE.md PELLORIC_JUCE_LICENCE)
string(TIMESTAMP PELLORIC_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP PELLORIC_PACKAGE_YEAR "%Y" UTC)
configure_file(${PELLORIC_PACKAGING_DIR}/copyright.in ${PELLORIC_PACKAGE_WORK_DIR}/copyright @ONLY)
configure_file(${PELLORIC_PACKAGING_DIR}/changelog.in ${PELLORIC_PACKAGE_WORK_DIR}/changelog @ONLY)
execute_process(COMMAND ${PELLORIC_GZIP} -9nf ${PELLORIC_PACKAGE_WORK_DIR}/changelog COMMAND_ERROR_IS_FATAL ANY)

set(PELLORIC_PACKAGE_COMPONENTS "")
# component, package name, summary, long description; every package gets the documentation.
function(_pelloric_package component name summary description)
    string(TOUPPER ${component} upper)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${name} PARENT_SCOPE)
    # Debian wants the long description in lines of at most 80 characters.
    set(description_width 72)
    string(REPLACE " " ";" words "${description}")
    set(wrapped "")
    set(line "")
    foreach(word ${words})
        string(LENGTH "${line} ${word}" length)
        if(line AND length GREATER description_width)
            string(APPEND wrapped "\n${line}")
            set(line "${word}")
        elseif(line)
            string(APPEND line " ${word}")
        else()
            set(line "${word}")
        endif()
    endforeach()
    set(CPACK_DEBIAN_${upper}_DESCRIPTION "${summary}${wrapped}\n${line}" PARENT_SCOPE)
    install(FILES ${PELLORIC_PACKAGE_WORK_DIR}/copyright ${PELLORIC_PACKAGE_WORK_DIR}/changelog.gz
            DESTINATION share/doc/${name} COMPONENT ${component})
    set(PELLORIC_PACKAGE_COMPONENTS ${PELLORIC_PACKAGE_COMPONENTS} ${component} PARENT_SCOPE)
endfunction()

set(products "")
set(described "")
foreach(row ${PELLORIC_PRODUCT_EFFECTS})
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 product)
    list(GET row 1 effect)
    list(APPEND products ${product})
    list(APPEND described "${product} (${effect})")
endforeach()
string(JOIN ", " product_list ${products})
string(JOIN ", " described ${described})
set(about "Audio effects from ${PELLORIC_COMPANY_NAME}, each with its own faceplate editor: ${described}.")

# Plug-in bundles, row by row. A bundle is copied whole and its binary stripped in place; a
# format whose artefact is a single file (or that names no artefact) installs just as well.
foreach(row ${PELLORIC_PLUGIN_FORMATS})
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 format)
    list(GET row 1 folder)
    list(GET row 2 provides)
    string(TOLOWER ${format} component)
    foreach(product ${products})
        set(target ${product}_${format})
        install(CODE "
            set(artefact \"$<GENEX_EVAL:$<TARGET_PROPERTY:${target},JUCE_PLUGIN_ARTEFACT_FILE>>\")
            if(NOT artefact)
                set(artefact \"$<TARGET_FILE:${target}>\")
            endif()
            get_filename_component(parent \"\${artefact}\" DIRECTORY)
            file(RELATIVE_PATH binary \"\${parent}\" \"$<TARGET_FILE:${target}>\")
            file(INSTALL \"\${artefact}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${folder}\")
            if(CMAKE_INSTALL_DO_STRIP)
                execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}/\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
            endif()"
            COMPONENT ${component})
    endforeach()
    _pelloric_package(${component} ${PELLORIC_PACKAGE_PREFIX}-${component} "${PELLORIC_PACKAGE_SUMMARY} - ${format} plug-ins"
        "${about} This package holds the ${format} plug-ins, in /usr/${folder}.")
    if(provides)
        set(CPACK_DEBIAN_${format}_PACKAGE_PROVIDES ${provides})
    endif()
endforeach()

# The Standalones with their menu entries, icons and manual pages; the renderers with theirs.
set(icons_stamp ${PELLORIC_PACKAGE_WORK_DIR}/icons.stamp)
add_custom_command(OUTPUT ${icons_stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PELLORIC_PACKAGE_WORK_DIR}/icons
    COMMAND pelloric-faceplates --icons ${PELLORIC_PACKAGE_WORK_DIR}/icons
    COMMAND ${CMAKE_COMMAND} -E touch ${icons_stamp}
    DEPENDS pelloric-faceplates
    COMMENT "Painting the application icons"
    VERBATIM)
set(man_pages ${icons_stamp})
foreach(row ${PELLORIC_PRODUCT_EFFECTS})
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 PRODUCT)
    list(GET row 1 EFFECT)
    configure_file(${PELLORIC_PACKAGING_DIR}/standalone.desktop.in ${PELLORIC_PACKAGE_WORK_DIR}/${PRODUCT}.desktop @ONLY)
    configure_file(${PELLORIC_PACKAGING_DIR}/standalone.1.in ${PELLORIC_PACKAGE_WORK_DIR}/man/${PRODUCT}.1 @ONLY)
    set(render_man ${PELLORIC_PACKAGE_WORK_DIR}/man/${PRODUCT}-render.1)
    add_custom_command(OUTPUT ${render_man}.gz ${PELLORIC_PACKAGE_WORK_DIR}/man/${PRODUCT}.1.gz
        COMMAND ${PELLORIC_HELP2MAN} --no-info --version-string=${PROJECT_VERSION}
                "--name=render audio files through the ${PRODUCT} effect (${EFFECT})" --output=${render_man} $<TARGET_FILE:${PRODUCT}-render>
        COMMAND ${PELLORIC_GZIP} -9nf ${render_man}
        COMMAND ${PELLORIC_GZIP} -9nkf ${PELLORIC_PACKAGE_WORK_DIR}/man/${PRODUCT}.1
        DEPENDS ${PRODUCT}-render ${PELLORIC_PACKAGE_WORK_DIR}/man/${PRODUCT}.1
        COMMENT "Writing the manual pages of ${PRODUCT}"
        VERBATIM)
    list(APPEND man_pages ${render_man}.gz)

    install(TARGETS ${PRODUCT}_Standalone RUNTIME DESTINATION bin COMPONENT standalone)
    install(FILES ${PELLORIC_PACKAGE_WORK_DIR}/${PRODUCT}.desktop DESTINATION share/applications COMPONENT standalone)
    install(FILES ${PELLORIC_PACKAGE_WORK_DIR}/man/${PRODUCT}.1.gz DESTINATION share/man/man1 COMPONENT standalone)
    install(TARGETS ${PRODUCT}-render RUNTIME DESTINATION bin COMPONENT render)
    install(FILES ${render_man}.gz DESTINATION share/man/man1 COMPONENT render)
endforeach()
add_custom_target(pelloric-package-files ALL DEPENDS ${man_pages})
install(DIRECTORY ${PELLORIC_PACKAGE_WORK_DIR}/icons/ DESTINATION share/icons/hicolor COMPONENT standalone)

_pelloric_package(standalone ${PELLORIC_PACKAGE_PREFIX}-standalone "${PELLORIC_PACKAGE_SUMMARY} - standalone applications"
    "${about} This package holds each effect as an application of its own (${product_list}) that plays through JACK or ALSA.")
_pelloric_package(render ${PELLORIC_PACKAGE_PREFIX}-render "${PELLORIC_PACKAGE_SUMMARY} - command-line renderers"
    "${about} This package holds the renderers (<product>-render), which run an effect over an audio file without a host.")
_pelloric_package(meta ${PELLORIC_PACKAGE_PREFIX} "${PELLORIC_PACKAGE_SUMMARY} - metapackage"
    "${about} This metapackage installs every format: the plug-ins, the standalone applications and the renderers.")
set(meta_depends "")
foreach(component ${PELLORIC_PACKAGE_COMPONENTS})
    if(NOT component STREQUAL "meta")
        list(APPEND meta_depends "${PELLORIC_PACKAGE_PREFIX}-${component} (= ${PROJECT_VERSION})")
    endif()
endforeach()
string(JOIN ", " CPACK_DEBIAN_META_PACKAGE_DEPENDS ${meta_depends})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PELLORIC_PACKAGE_PREFIX})
set(CPACK_PACKAGE_VENDOR "${PELLORIC_COMPANY_NAME}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${PELLORIC_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${PELLORIC_PACKAGE_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PELLORIC_COMPANY_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
