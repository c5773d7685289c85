# Run by CPack on its staging tree, after the install step and before the
# package is made: strips every ELF file as Debian's dh_strip does. Symbols
# nothing links against go, and so do the compiler's .comment and .note
# sections, which only name the compiler and differ between builds.
# The build's own strip: a cross build's knows the target's machine code.
set(strip strip)
if(CPACK_LUMIRO_STRIP)
    set(strip "${CPACK_LUMIRO_STRIP}")
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
    if(IS_SYMLINK "${file}")
        continue()
    endif()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
        continue()
    endif()
    set(options --remove-section=.comment --remove-section=.note)
    if(file MATCHES "\\.so$")
        list(APPEND options --strip-unneeded)
    endif()
    execute_process(COMMAND ${strip} ${options} "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
