#include "looper/LoopLayer.h"

LoopLayer::LoopLayer(int numChannels, int numSamples, bool zero) : audio(numChannels, numSamples)
{
    if (zero)
        audio.clear();
}
