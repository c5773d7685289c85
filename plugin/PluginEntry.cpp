#include "plugin/LumiroLooperProcessor.h"

// What every host calls to make the plug-in. Each plug-in compiles this file
// with its own settings, so it is the one place where the station and the MIDI
// edition differ; everything else is built once for both.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    using lumiro::Edition;
    return new lumiro::LumiroLooperProcessor(JucePlugin_WantsMidiInput ? Edition::midi
                                                                       : Edition::station);
}
