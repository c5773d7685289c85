# Fixes the plug-in needs in the framework it is built on, kept as patches in
# juce-patches/ (each one says what it mends and why). At configure time the
# files the patches touch are copied from the installed framework into the
# build tree and patched there; the installed framework is never modified.
# A target given to lumiro_use_patched_juce() finds the patched headers before
# the originals on its include path, and a plug-in wrapper compiles from the
# patched copy of juce_audio_plugin_client (copied whole, as its sources
# include each other by relative paths). The modules in
# LUMIRO_JUCE_PATCHED_MODULES are copied whole too, and every target that
# uses one compiles the patched copy.

set(LUMIRO_JUCE_PATCHED_DIR "${CMAKE_BINARY_DIR}/juce-patched")
set(LUMIRO_JUCE_PATCHED_MODULES juce_audio_devices)

function(lumiro_prepare_juce_patches)
    file(GLOB patches "${CMAKE_SOURCE_DIR}/juce-patches/*.patch")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/juce-patches" ${patches})
    file(REMOVE_RECURSE "${LUMIRO_JUCE_PATCHED_DIR}.new")
    if(NOT JUCE_VERSION VERSION_EQUAL 7.0.5)
        message(STATUS "JUCE ${JUCE_VERSION}: the patches in juce-patches/ are for 7.0.5, not applied")
        file(REMOVE_RECURSE "${LUMIRO_JUCE_PATCHED_DIR}")
        return()
    endif()

    find_program(LUMIRO_PATCH_PROGRAM patch)
    if(NOT LUMIRO_PATCH_PROGRAM)
        message(FATAL_ERROR "'patch' is needed to apply juce-patches/ (scripts/setup.sh installs it)")
    endif()

    # Everything is built in a scratch folder and then copied over only where
    # it differs, so that a reconfigure does not rebuild what uses the copies.
    set(scratch "${LUMIRO_JUCE_PATCHED_DIR}.new")
    foreach(module IN ITEMS juce_audio_plugin_client ${LUMIRO_JUCE_PATCHED_MODULES})
        file(COPY "${JUCE_MODULES_DIR}/${module}" DESTINATION "${scratch}")
    endforeach()
    foreach(patch IN LISTS patches)
        file(STRINGS "${patch}" touched REGEX "^\\+\\+\\+ b/")
        foreach(line IN LISTS touched)
            string(REGEX REPLACE "^\\+\\+\\+ b/([^\t ]+).*" "\\1" file "${line}")
            if(NOT EXISTS "${scratch}/${file}")
                get_filename_component(dir "${scratch}/${file}" DIRECTORY)
                file(MAKE_DIRECTORY "${dir}")
                file(COPY_FILE "${JUCE_MODULES_DIR}/${file}" "${scratch}/${file}")
            endif()
        endforeach()
        execute_process(
            COMMAND "${LUMIRO_PATCH_PROGRAM}" -p1 --forward --batch --silent -d "${scratch}" -i "${patch}"
            RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${patch} does not apply to JUCE ${JUCE_VERSION}:\n${output}")
        endif()
    endforeach()

    file(GLOB_RECURSE files RELATIVE "${scratch}" "${scratch}/*")
    foreach(file IN LISTS files)
        get_filename_component(dir "${LUMIRO_JUCE_PATCHED_DIR}/${file}" DIRECTORY)
        file(MAKE_DIRECTORY "${dir}")
        file(COPY_FILE "${scratch}/${file}" "${LUMIRO_JUCE_PATCHED_DIR}/${file}" ONLY_IF_DIFFERENT)
    endforeach()
    file(REMOVE_RECURSE "${scratch}")
    list(LENGTH patches count)
    message(STATUS "JUCE: ${count} patch(es) from juce-patches/ applied in ${LUMIRO_JUCE_PATCHED_DIR}")
endfunction()

# Builds `target`, a plug-in wrapper of format `format` (VST3, LV2, ...),
# against the patched framework.
function(lumiro_use_patched_juce target format)
    if(NOT EXISTS "${LUMIRO_JUCE_PATCHED_DIR}")
        return()
    endif()
    target_include_directories(${target} BEFORE PRIVATE "${LUMIRO_JUCE_PATCHED_DIR}")
    # The wrapper's sources list every format's file; only its own is compiled.
    get_target_property(sources juce_audio_plugin_client_${format} INTERFACE_SOURCES)
    set(own "juce_audio_plugin_client/juce_audio_plugin_client_${format}.cpp")
    list(TRANSFORM sources REPLACE "^${JUCE_MODULES_DIR}/${own}$" "${LUMIRO_JUCE_PATCHED_DIR}/${own}")
    set_target_properties(juce_audio_plugin_client_${format} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

# Every user of a module in LUMIRO_JUCE_PATCHED_MODULES compiles its patched copy.
function(lumiro_use_patched_modules)
    if(NOT EXISTS "${LUMIRO_JUCE_PATCHED_DIR}")
        return()
    endif()
    foreach(module IN LISTS LUMIRO_JUCE_PATCHED_MODULES)
        get_target_property(sources ${module} INTERFACE_SOURCES)
        list(TRANSFORM sources REPLACE "^${JUCE_MODULES_DIR}/${module}/" "${LUMIRO_JUCE_PATCHED_DIR}/${module}/")
        set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "${sources}")
    endforeach()
endfunction()

lumiro_prepare_juce_patches()
lumiro_use_patched_modules()
