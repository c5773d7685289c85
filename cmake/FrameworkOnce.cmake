# The framework's modules, compiled once per configuration into lumiro_juce.
#
# Every juce::juce_<module> target hands its .cpp files to whatever links it,
# so each plug-in, test program and tool used to compile its own copy of the
# whole framework. Here the modules' sources are handed out only to targets
# that do not say LUMIRO_PREBUILT_JUCE; such targets still get the modules'
# headers and definitions from juce::juce_<module>, and link the compiled
# objects from lumiro_juce instead. A target that forgets the property only
# compiles its own copy again, as before: slower, never wrong.
#
# The modules compile the same for every plug-in: nothing in them on Linux
# depends on the plug-in's name, codes or formats (JUCE_JACK_CLIENT_NAME is set
# on juce_audio_devices.cpp itself, the splash screen is off, ARA is off).
set(LUMIRO_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_formats juce_audio_devices juce_audio_processors
    juce_audio_utils)

#
# A target that needs one module built with switches of its own (the host
# test hosts VST3 plug-ins, which the shared juce_audio_processors leaves out)
# names it in LUMIRO_OWN_JUCE_MODULES: it compiles that module itself, and its
# objects come before lumiro_juce on the link line, so the linker never takes
# the shared copy of that module.
foreach(module IN LISTS LUMIRO_JUCE_MODULES)
    get_target_property(sources ${module} INTERFACE_SOURCES)
    set(prebuilt "$<BOOL:$<TARGET_PROPERTY:LUMIRO_PREBUILT_JUCE>>")
    set(own "$<IN_LIST:${module},$<TARGET_PROPERTY:LUMIRO_OWN_JUCE_MODULES>>")
    list(TRANSFORM sources PREPEND "$<$<OR:$<NOT:${prebuilt}>,${own}>:")
    list(TRANSFORM sources APPEND ">")
    set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "${sources}")
endforeach()

add_library(lumiro_juce STATIC)
# Debian's framework reads PNG and JPEG through the system's libraries, which
# juce_add_plugin and its kin link to each of their targets themselves.
target_link_libraries(lumiro_juce
    PRIVATE juce::juce_audio_utils
    PUBLIC juce::juce_recommended_config_flags juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
target_compile_definitions(lumiro_juce PRIVATE ${LUMIRO_JUCE_DEFINITIONS})
set_target_properties(lumiro_juce PROPERTIES
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# Makes `target` use the modules compiled in lumiro_juce.
function(lumiro_use_prebuilt_juce target)
    set_target_properties(${target} PROPERTIES LUMIRO_PREBUILT_JUCE ON)
    target_link_libraries(${target} PRIVATE lumiro_juce)
endfunction()
