# Fails when a source file includes a header from a folder above its own in
# the order real-time hand-offs (rt) <- engine (dsp, then looper) <- foot
# control (footcontrol) <- processor (plugin) <- gig sessions (session) and
# editor, which do not include each other <- the front-ends (app, tools, which
# do not include each other either), or when the hand-offs and
# the engine include framework modules beyond core and audio buffers, or the
# hand-offs any framework module at all (they stand on the standard library).
# Run as: cmake -DROOT=<source dir> -P CheckIncludeOrder.cmake
cmake_minimum_required(VERSION 3.25)

set(folders rt dsp looper footcontrol plugin session editor app tools)
set(ranks 0 1 2 3 4 5 5 6 6)
set(engine_modules juce_core juce_audio_basics)
set(bare_folders rt)

function(rank_of folder out)
    list(FIND folders "${folder}" index)
    if(index LESS 0)
        set(${out} -1 PARENT_SCOPE)
    else()
        list(GET ranks ${index} rank)
        set(${out} ${rank} PARENT_SCOPE)
    endif()
endfunction()

set(faults "")
foreach(folder IN LISTS folders)
    rank_of(${folder} rank)
    file(GLOB_RECURSE files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" header
                                 "${line}")
            string(REGEX MATCH "^[^/]+" top "${header}")
            rank_of("${top}" included)
            if(included GREATER rank OR (included EQUAL rank AND NOT top STREQUAL folder))
                string(APPEND faults "\n  ${file}: ${header} (${top} may not be used by ${folder})")
            endif()
            if(folder IN_LIST bare_folders AND top MATCHES "^juce_")
                string(APPEND faults "\n  ${file}: ${header} (${folder} uses no framework module)")
            elseif(rank LESS 3 AND top MATCHES "^juce_" AND NOT top IN_LIST engine_modules)
                string(APPEND faults "\n  ${file}: ${header} (the engine uses only ${engine_modules})")
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults)
    message(FATAL_ERROR "Includes against the layer order:${faults}")
endif()
