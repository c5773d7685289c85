# Fails when a source file includes a header from a folder above its own in
# the order real-time hand-offs (rt) <- engine (dsp, then looper) <- foot
# control (footcontrol) <- processor (plugin) <- gig sessions (session) and
# editor, which do not include each other <- the front-ends (app, tools, which
# do not include each other either), or when the hand-offs and
# the engine include framework modules beyond core and audio buffers, or the
# hand-offs any framework module at all (they stand on the standard library).
# The tests' shared equipment (tests/support) stands above every product
# folder and below every test: it may include any product header and its own,
# but nothing of a test folder (tests/dsp, tests/plugin, tests/app, ...), so
# that each test program can take it without the others' files. No product file includes anything of tests/, by either
# path it could be reached by.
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

# The include lines of `file`, as the headers they name.
function(included_headers file out)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    set(headers "")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" header
                             "${line}")
        list(APPEND headers "${header}")
    endforeach()
    set(${out} "${headers}" PARENT_SCOPE)
endfunction()

# The file `header` names when included from a file in `dir`: beside it,
# from the source root, or from tests/ (the test programs' include path);
# empty when it is none of ours.
function(resolve header dir out)
    set(path "")
    foreach(candidate "${dir}/${header}" "${ROOT}/${header}" "${ROOT}/tests/${header}")
        if(path STREQUAL "" AND EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
            get_filename_component(path "${candidate}" REALPATH)
        endif()
    endforeach()
    set(${out} "${path}" PARENT_SCOPE)
endfunction()

get_filename_component(tests_dir "${ROOT}/tests" REALPATH)

# Product files: no test header, and the layer order.
foreach(folder IN LISTS folders)
    rank_of(${folder} rank)
    file(GLOB_RECURSE files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
    foreach(file IN LISTS files)
        included_headers("${file}" headers)
        get_filename_component(dir "${file}" DIRECTORY)
        foreach(header IN LISTS headers)
            resolve("${header}" "${dir}" path)
            if(header MATCHES "^(tests|support)/" OR path MATCHES "^${tests_dir}/")
                string(APPEND faults "\n  ${file}: ${header} (no product file uses the tests')")
            endif()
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

# The tests' shared equipment: product headers and its own, no test's.
file(GLOB_RECURSE files "${ROOT}/tests/support/*.h" "${ROOT}/tests/support/*.cpp")
foreach(file IN LISTS files)
    included_headers("${file}" headers)
    get_filename_component(dir "${file}" DIRECTORY)
    foreach(header IN LISTS headers)
        resolve("${header}" "${dir}" path)
        if(path MATCHES "^${tests_dir}/" AND NOT path MATCHES "^${tests_dir}/support/")
            string(APPEND faults "\n  ${file}: ${header} (tests/support may not use a test's files)")
        endif()
    endforeach()
endforeach()

if(faults)
    message(FATAL_ERROR "Includes against the layer order:${faults}")
endif()
