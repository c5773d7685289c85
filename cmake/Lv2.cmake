# The LV2 front-end of a plug-in: the <target>_LV2 target that juce_add_plugin
# makes when LV2 is among its formats.
function(lumiro_mend_lv2 target)
    # Only the plug-in's and its editor's descriptors leave the library.
    target_link_options(${target} PRIVATE
        "-Wl,--version-script=${LUMIRO_LV2_CMAKE_DIR}/lv2-exports.map")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
        ${LUMIRO_LV2_CMAKE_DIR}/lv2-exports.map)

    # JUCE's manifest generator runs after the link; this runs after it and
    # mends what it writes (see the script). A change of the script or of the
    # parameter table links again, so both run again.
    lumiro_parameter_units(units)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND sh "${LUMIRO_LV2_CMAKE_DIR}/mend-lv2-bundle.sh" "$<TARGET_FILE_DIR:${target}>"
                ${units}
        VERBATIM)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
        ${LUMIRO_LV2_CMAKE_DIR}/mend-lv2-bundle.sh ${LUMIRO_PARAMETER_TABLE})
endfunction()

# ID=UNIT for every number in the parameter table that counts something.
function(lumiro_parameter_units out)
    file(STRINGS "${LUMIRO_PARAMETER_TABLE}" lines
        REGEX "parameter::number\\(\"[A-Za-z]+\",.*\"[^\"]+\"\\),$")
    set(units "")
    foreach(line IN LISTS lines)
        string(REGEX MATCH "parameter::number\\(\"([A-Za-z]+)\",.*\"([^\"]+)\"\\),$" found
            "${line}")
        list(APPEND units "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
    endforeach()
    set(${out} ${units} PARENT_SCOPE)
endfunction()

set(LUMIRO_LV2_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(LUMIRO_PARAMETER_TABLE "${CMAKE_CURRENT_LIST_DIR}/../plugin/ParameterTable.h")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${LUMIRO_PARAMETER_TABLE}")
