#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumiro
{
// A small LV2 host on lilv, as a pedalboard host would be: it loads one
// bundle, runs one instance block by block, sets and reads the plug-in's
// parameters through patch messages on its control port, sends the transport
// as time:Position, and saves and restores the instance's state through lilv.
namespace lv2host
{
class UridMap
{
  public:
    UridMap();
    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid) const;
    LV2_URID_Map* mapFeature() { return &mapData; }
    LV2_URID_Unmap* unmapFeature() { return &unmapData; }

  private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
    LV2_URID_Map mapData{};
    LV2_URID_Unmap unmapData{};
};

// A parameter as the bundle's description lists it.
struct ParameterInfo
{
    std::string id; // the part of its property URI after the plug-in URI and ':'
    std::string label;
    float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
    std::string range;                   // the value's atom type URI (rdfs:range)
    std::string unit;                    // units:unit URI, or empty
    std::vector<std::string> properties; // lv2:portProperty URIs, sorted
};

struct ScalePoint
{
    float value = 0.0f;
    std::string label;
};

struct Transport
{
    double bpm = 120.0;
    int numerator = 4, denominator = 4;
};

class Bundle
{
  public:
    // bundlePath: the .lv2 folder; pluginUri: the plug-in to look for in it.
    Bundle(const std::string& bundlePath, const std::string& pluginUri);
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    const LilvPlugin* plugin() const { return found; }
    LilvWorld* world() const { return lilvWorld; }
    const std::string& uri() const { return pluginUri; }
    UridMap& urids() { return uridMap; }
    std::string name() const;
    std::string authorName() const;
    bool hasAuthorHomepage() const;
    bool hasAuthorEmail() const;
    std::vector<std::string> presetLabels() const;
    std::vector<ParameterInfo> parameters() const;
    std::vector<ScalePoint> scalePoints(const std::string& parameterId) const; // in value order
    int audioPorts(bool input) const;

  private:
    std::string pluginUri;
    LilvWorld* lilvWorld = nullptr;
    const LilvPlugin* found = nullptr;
    UridMap uridMap;
};

// One running instance. Not thread-safe: everything runs on the caller's
// thread, as an offline host does.
class Instance
{
  public:
    Instance(Bundle& bundle, double sampleRate, int maxBlock);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool isValid() const { return instance != nullptr; }

    // Queued as a patch:Set for the next block; value in the parameter's own
    // range, sent as the atom type its description gives (Bool, Int or Float).
    void setParameter(const std::string& id, float value);
    // The transport, sent as time:Position in the first cycle and then in
    // every `every`th one (1: every cycle), as hosts send it only when the
    // position changes.
    void setTransport(const std::optional<Transport>& t, int every = 1)
    {
        transport = t;
        transportEvery = every;
    }
    // Queued as a midi:MidiEvent at `frame` of the next block.
    void sendMidi(int frame, const std::vector<uint8_t>& bytes);
    // Sets a connected control port ("freeWheeling", "enabled"); false when
    // the plug-in has none of that symbol.
    bool setControlPort(const std::string& symbol, float value);

    // Runs one block of up to maxBlock frames; in/out hold one pointer per port.
    void process(const std::vector<const float*>& in, const std::vector<float*>& out, int frames);

    // The values the instance sent back on its output port during the last
    // block, by parameter ID.
    const std::map<std::string, float>& reportedParameters() const { return reported; }

    // The instance's state as a host saves it in a session (Turtle), and back.
    std::string saveState();
    bool restoreState(const std::string& turtle);

    // What the instance's state interface stores, by key URI: the raw
    // property values a host would keep in its session.
    std::map<std::string, std::string> storedProperties();

    // Hands the state interface one property as a host's stored session
    // would; returns the plug-in's status.
    LV2_State_Status restoreProperty(const std::string& key, const void* data, size_t size,
                                     LV2_URID type);

  private:
    const LV2_State_Interface* stateInterface() const;
    void writeInputEvents();
    void readOutputEvents();
    static const void* portValue(const char* symbol, void* self, uint32_t* size, uint32_t* type);
    static void setPortValue(const char* symbol, void* self, const void* value, uint32_t size,
                             uint32_t type);

    Bundle& bundle;
    double sampleRate;
    int maxBlock;
    LilvInstance* instance = nullptr;
    std::vector<uint32_t> audioIn, audioOut;
    uint32_t controlIn = 0, controlOut = 0;
    std::map<std::string, float> controlPorts; // connected control ports by symbol
    std::vector<uint64_t> inBuffer, outBuffer; // 64-bit words keep the atoms aligned
    LV2_Atom_Forge forge{};
    std::vector<std::pair<std::string, float>> pending;
    std::vector<std::pair<int, std::vector<uint8_t>>> pendingMidi;
    std::optional<Transport> transport;
    int transportEvery = 1;
    int64_t cyclesRun = 0;
    int64_t framesRun = 0;
    std::map<std::string, float> reported;
    std::map<std::string, std::string> ranges; // parameter ID -> atom type URI

    int32_t maxBlockOption;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{};
    std::vector<const LV2_Feature*> features;
};
} // namespace lv2host

} // namespace lumiro
