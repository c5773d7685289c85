# Fails when a source file includes a header from a folder above its own in
# the order engine (dsp, then looper) <- processor (plugin) <- editor <- tools,
# or when the engine includes framework modules beyond core and audio buffers.
# Run as: cmake -DROOT=<source dir> -P CheckIncludeOrder.cmake
cmake_minimum_required(VERSION 3.25)

set(layers dsp looper plugin editor tools)
set(engine_modules juce_core juce_audio_basics)

set(faults "")
foreach(layer IN LISTS layers)
    list(FIND layers ${layer} rank)
    file(GLOB_RECURSE files "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" header
                                 "${line}")
            string(REGEX MATCH "^[^/]+" top "${header}")
            list(FIND layers "${top}" included_rank)
            if(included_rank GREATER rank)
                string(APPEND faults "\n  ${file}: ${header} (${top} sits above ${layer})")
            endif()
            if(rank LESS 2 AND top MATCHES "^juce_" AND NOT top IN_LIST engine_modules)
                string(APPEND faults "\n  ${file}: ${header} (the engine uses only ${engine_modules})")
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults)
    message(FATAL_ERROR "Includes against the layer order:${faults}")
endif()
