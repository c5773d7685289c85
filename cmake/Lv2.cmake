# The LV2 front-end of a plug-in: the <target>_LV2 target that juce_add_plugin
# makes when LV2 is among its formats.
function(lumiro_mend_lv2 target)
    # Only the plug-in's and its editor's descriptors leave the library.
    target_link_options(${target} PRIVATE
        "-Wl,--version-script=${LUMIRO_LV2_CMAKE_DIR}/lv2-exports.map")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
        ${LUMIRO_LV2_CMAKE_DIR}/lv2-exports.map)

    # JUCE's manifest generator runs after the link; this runs after it and
    # mends what it writes (see the script).
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND sh "${LUMIRO_LV2_CMAKE_DIR}/mend-lv2-bundle.sh" "$<TARGET_FILE_DIR:${target}>"
        VERBATIM)
endfunction()

set(LUMIRO_LV2_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")
