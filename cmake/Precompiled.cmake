# The framework's headers, parsed once per program instead of once per source.
#
# A source of ours that includes the plug-in's processor pulls in some 100,000
# lines of framework and standard headers once preprocessed; parsing them took
# most of each file's compile time, over and over, in every program and in
# both configurations. With this on, each library, program and test program
# compiles those headers once into a precompiled header that its own sources
# load.
#
# Two sets: the engine's (the framework's core and audio buffers, nothing
# more, so an engine source still cannot reach a window or a plug-in through
# it) and the framework's as the processor, the editor and their front-ends
# see it. Test programs add GoogleTest. The code itself includes what it uses,
# as before; switching this off (-DLUMIRO_PRECOMPILE_HEADERS=OFF) builds the
# same objects the slow way.
option(LUMIRO_PRECOMPILE_HEADERS "Parse the framework's headers once per program" ON)

set(LUMIRO_PCH_ENGINE
    <algorithm> <array> <atomic> <cmath> <cstdint> <cstring> <memory> <vector>
    <juce_core/juce_core.h> <juce_audio_basics/juce_audio_basics.h>)
set(LUMIRO_PCH_FRAMEWORK ${LUMIRO_PCH_ENGINE}
    <juce_audio_formats/juce_audio_formats.h> <juce_audio_processors/juce_audio_processors.h>
    <juce_gui_basics/juce_gui_basics.h> <juce_audio_utils/juce_audio_utils.h>)

# lumiro_precompile(target ENGINE|FRAMEWORK [TESTS]): `target`'s C++ sources
# start from the set named; TESTS adds GoogleTest's header.
function(lumiro_precompile target set)
    if(NOT LUMIRO_PRECOMPILE_HEADERS)
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 2 arg "TESTS" "" "")
    set(headers ${LUMIRO_PCH_${set}})
    if(arg_TESTS)
        list(APPEND headers <gtest/gtest.h>)
    endif()
    list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
    list(TRANSFORM headers APPEND ">")
    target_precompile_headers(${target} PRIVATE ${headers})
    # Without ccache: it would read the whole precompiled header (some 400 MB
    # in Debug) to hash every source that loads it, and store each one, which
    # cost more than the compiles it saved.
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "")
endfunction()
