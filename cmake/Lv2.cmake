# The LV2 front-end of the plug-in: the LumiroLooperStation_LV2 target that
# juce_add_plugin makes when LV2 is among LUMIRO_FORMATS.

# Only the plug-in's and its editor's descriptors leave the library.
target_link_options(LumiroLooperStation_LV2 PRIVATE
    "-Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/lv2-exports.map")
set_property(TARGET LumiroLooperStation_LV2 APPEND PROPERTY LINK_DEPENDS
    ${CMAKE_CURRENT_LIST_DIR}/lv2-exports.map)

# JUCE's manifest generator runs after the link; this runs after it and mends
# what it writes (see the script).
add_custom_command(TARGET LumiroLooperStation_LV2 POST_BUILD
    COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/mend-lv2-bundle.sh"
            "$<TARGET_FILE_DIR:LumiroLooperStation_LV2>"
    VERBATIM)

get_target_property(LUMIRO_LV2_BUNDLE LumiroLooperStation_LV2 JUCE_PLUGIN_ARTEFACT_FILE)
