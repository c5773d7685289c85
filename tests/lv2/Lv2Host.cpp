/*
 * Loads a plug-in's description into a lilv world and then drives one instance of it through the
 * LV2 C interface. Bundle owns the world and the URID map and answers queries about the
 * description; Instance borrows both, so the Bundle has to outlive it. Parameter and MIDI calls
 * only queue data: process() turns the queues into an atom sequence, runs the plug-in and decodes
 * what it wrote back. Saving and restoring state goes through callbacks that reach the same
 * control port values. Construction can leave an Instance without a plug-in, so callers check
 * isValid() before they run it or touch its state.
 */
#include "Lv2Host.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/time/time.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace lumiro
{
namespace lv2host
{
namespace
{
// Size of each atom buffer, 65536 bytes. The buffers are vectors of 64-bit words, so they hold
// 65536 / 8 = 8192 elements.
constexpr size_t atomBufferBytes = 1 << 16;

// lilv hands out nodes the caller frees; this keeps that in one place.
struct Node
{
    explicit Node(LilvNode* n) : node(n) {}
    ~Node() { lilv_node_free(node); }
    // A copy would free the same node twice, so there is none.
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    LilvNode* node;
};

std::string text(const LilvNode* n)
{
    return n == nullptr ? std::string() : std::string(lilv_node_as_string(n));
}

// Returns 0 when the subject lacks the predicate, so a caller can't tell a missing value from a
// stated 0.
float number(LilvWorld* world, const LilvNode* subject, const char* predicate)
{
    Node p(lilv_new_uri(world, predicate));
    Node value(lilv_world_get(world, subject, p.node, nullptr));
    return value.node != nullptr ? lilv_node_as_float(value.node) : 0.0f;
}

// A literal or blank node gives the empty string, as a missing value does.
std::string uriOf(LilvWorld* world, const LilvNode* subject, const char* predicate)
{
    Node p(lilv_new_uri(world, predicate));
    Node value(lilv_world_get(world, subject, p.node, nullptr));
    return value.node != nullptr && lilv_node_is_uri(value.node) ? text(value.node) : "";
}
} // namespace

UridMap::UridMap()
{
    uris.emplace_back(); // URID 0 means "none"
    // Both feature structs point back at this object, so it has to stay at the same address while
    // a plug-in or the forge holds them. The lambdas capture nothing, which lets them convert to
    // the C function pointers LV2 expects.
    mapData.handle = this;
    mapData.map = [](LV2_URID_Map_Handle h, const char* uri)
    { return static_cast<UridMap*>(h)->map(uri); };
    unmapData.handle = this;
    unmapData.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID urid)
    { return static_cast<UridMap*>(h)->unmap(urid); };
}

LV2_URID UridMap::map(const char* uri)
{
    // The new ID is the index its string is about to get in uris. With slot 0 taken, the first URI
    // gets 1 and the second 2; mapping the first again adds nothing and returns 1. The two
    // containers have to grow together for unmap() to work.
    const auto [it, added] = ids.emplace(uri, static_cast<LV2_URID>(uris.size()));
    if (added)
        uris.emplace_back(uri);
    return it->second;
}

const char* UridMap::unmap(LV2_URID urid) const
{
    // With three entries in uris, 1 and 2 give their strings, while 0 and 3 give null.
    return urid > 0 && urid < uris.size() ? uris[urid].c_str() : nullptr;
}

//==============================================================================
Bundle::Bundle(const std::string& bundlePath, const std::string& uri)
    : pluginUri(uri), lilvWorld(lilv_world_new())
{
    // lilv takes a bundle as a directory URI, which ends in a slash: "/x/a.lv2" becomes
    // "/x/a.lv2/".
    const auto folder = bundlePath.back() == '/' ? bundlePath : bundlePath + "/";
    Node bundleUri(lilv_new_file_uri(lilvWorld, nullptr, folder.c_str()));
    lilv_world_load_bundle(lilvWorld, bundleUri.node);
    lilv_world_load_specifications(lilvWorld);

    Node wanted(lilv_new_uri(lilvWorld, uri.c_str()));
    // Stays null when the bundle doesn't hold the wanted plug-in; callers see that through
    // plugin(). The world owns the result, so it isn't freed here.
    found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(lilvWorld), wanted.node);
    // Reads the further data files the plug-in's entry refers to, so that the queries on its
    // parameters below can find them in the world.
    if (found != nullptr)
        lilv_world_load_resource(lilvWorld, lilv_plugin_get_uri(found));
}

Bundle::~Bundle()
{
    // Frees the plug-in description that found points to as well.
    lilv_world_free(lilvWorld);
}

std::string Bundle::name() const
{
    Node n(lilv_plugin_get_name(found));
    return text(n.node);
}

std::string Bundle::authorName() const
{
    Node n(lilv_plugin_get_author_name(found));
    return text(n.node);
}

bool Bundle::hasAuthorHomepage() const
{
    Node n(lilv_plugin_get_author_homepage(found));
    return n.node != nullptr;
}

bool Bundle::hasAuthorEmail() const
{
    Node n(lilv_plugin_get_author_email(found));
    return n.node != nullptr;
}

std::vector<std::string> Bundle::presetLabels() const
{
    std::vector<std::string> labels;
    Node presetClass(lilv_new_uri(lilvWorld, LV2_PRESETS__Preset));
    Node label(lilv_new_uri(lilvWorld, LILV_NS_RDFS "label"));
    LilvNodes* presets = lilv_plugin_get_related(found, presetClass.node);
    LILV_FOREACH(nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get(presets, i);
        // A preset's label can sit in a file of its own that the manifest only refers to, so that
        // file is loaded before the label is looked up. A preset without a label still adds an
        // empty string, which keeps one entry per preset.
        lilv_world_load_resource(lilvWorld, preset);
        Node name(lilv_world_get(lilvWorld, preset, label.node, nullptr));
        labels.push_back(text(name.node));
    }
    lilv_nodes_free(presets);
    return labels;
}

std::vector<ParameterInfo> Bundle::parameters() const
{
    std::vector<ParameterInfo> result;
    Node writable(lilv_new_uri(lilvWorld, LV2_PATCH__writable));
    Node label(lilv_new_uri(lilvWorld, LILV_NS_RDFS "label"));
    // The null object is a wildcard: this finds whatever the plug-in names as patch:writable.
    LilvNodes* properties =
        lilv_world_find_nodes(lilvWorld, lilv_plugin_get_uri(found), writable.node, nullptr);
    const auto prefix = pluginUri + ":";
    LILV_FOREACH(nodes, i, properties)
    {
        const auto* property = lilv_nodes_get(properties, i);
        ParameterInfo info;
        // Cuts the prefix by length, without comparing it: for plug-in "urn:x" the prefix has 6
        // characters and "urn:x:gain" gives "gain". This relies on property URIs being the plug-in
        // URI, a colon and the ID.
        info.id = text(property).substr(prefix.size());
        Node name(lilv_world_get(lilvWorld, property, label.node, nullptr));
        info.label = text(name.node);
        info.minimum = number(lilvWorld, property, LV2_CORE__minimum);
        info.maximum = number(lilvWorld, property, LV2_CORE__maximum);
        info.defaultValue = number(lilvWorld, property, LV2_CORE__default);
        info.range = uriOf(lilvWorld, property, LILV_NS_RDFS "range");
        info.unit = uriOf(lilvWorld, property, LV2_UNITS__unit);
        Node portProperty(lilv_new_uri(lilvWorld, LV2_CORE__portProperty));
        // This local list hides the member of the same name until the end of the loop body; the
        // plug-in itself is not touched.
        LilvNodes* found = lilv_world_find_nodes(lilvWorld, property, portProperty.node, nullptr);
        LILV_FOREACH(nodes, j, found)
        info.properties.push_back(text(lilv_nodes_get(found, j)));
        lilv_nodes_free(found);
        // The RDF model keeps no meaningful order among these values, so sorting makes the list
        // comparable.
        std::sort(info.properties.begin(), info.properties.end());
        result.push_back(info);
    }
    lilv_nodes_free(properties);
    return result;
}

std::vector<ScalePoint> Bundle::scalePoints(const std::string& parameterId) const
{
    std::vector<ScalePoint> points;
    Node property(lilv_new_uri(lilvWorld, (pluginUri + ":" + parameterId).c_str()));
    Node scalePoint(lilv_new_uri(lilvWorld, LV2_CORE__scalePoint));
    Node label(lilv_new_uri(lilvWorld, LILV_NS_RDFS "label"));
    LilvNodes* nodes = lilv_world_find_nodes(lilvWorld, property.node, scalePoint.node, nullptr);
    LILV_FOREACH(nodes, i, nodes)
    {
        // Each scale point is a node of its own, carrying a label and an rdf:value.
        const auto* point = lilv_nodes_get(nodes, i);
        Node name(lilv_world_get(lilvWorld, point, label.node, nullptr));
        points.push_back({number(lilvWorld, point, LILV_NS_RDF "value"), text(name.node)});
    }
    lilv_nodes_free(nodes);
    std::sort(points.begin(), points.end(),
              [](const ScalePoint& a, const ScalePoint& b) { return a.value < b.value; });
    return points;
}

int Bundle::audioPorts(bool input) const
{
    Node audio(lilv_new_uri(lilvWorld, LV2_CORE__AudioPort));
    Node direction(lilv_new_uri(lilvWorld, input ? LV2_CORE__InputPort : LV2_CORE__OutputPort));
    // The port has to be of both classes to count. The null ends the variable argument list.
    return static_cast<int>(
        lilv_plugin_get_num_ports_of_class(found, audio.node, direction.node, nullptr));
}

//==============================================================================
Instance::Instance(Bundle& b, double rate, int maxBlockIn)
    : bundle(b), sampleRate(rate), maxBlock(maxBlockIn), inBuffer(atomBufferBytes / 8),
      outBuffer(atomBufferBytes / 8), maxBlockOption(maxBlockIn)
{
    auto& urids = bundle.urids();
    lv2_atom_forge_init(&forge, urids.mapFeature());

    const auto intType = urids.map(LV2_ATOM__Int);
    // The option holds a pointer to maxBlockOption, a member, so the value stays readable as long
    // as the instance lives. The zeroed second entry ends the array.
    options = {{LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                intType, &maxBlockOption},
               {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    mapFeature = {LV2_URID__map, urids.mapFeature()};
    unmapFeature = {LV2_URID__unmap, urids.unmapFeature()};
    optionsFeature = {LV2_OPTIONS__options, options.data()};
    boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    // The list is null-terminated and kept as a member, because saving and restoring state pass it
    // to the plug-in again.
    features = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};

    // Both early returns leave instance null, which isValid() reports.
    if (bundle.plugin() == nullptr)
        return;
    instance = lilv_plugin_instantiate(bundle.plugin(), rate, features.data());
    if (instance == nullptr)
        return;

    auto* world = bundle.world();
    Node audioClass(lilv_new_uri(world, LV2_CORE__AudioPort));
    Node atomClass(lilv_new_uri(world, LV2_ATOM__AtomPort));
    Node controlClass(lilv_new_uri(world, LV2_CORE__ControlPort));
    Node inputClass(lilv_new_uri(world, LV2_CORE__InputPort));
    const auto* plugin = bundle.plugin();
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool input = lilv_port_is_a(plugin, port, inputClass.node);
        if (lilv_port_is_a(plugin, port, audioClass.node))
            (input ? audioIn : audioOut).push_back(i);
        else if (lilv_port_is_a(plugin, port, atomClass.node))
            (input ? controlIn : controlOut) = i;
        else if (lilv_port_is_a(plugin, port, controlClass.node))
        {
            LilvNode* fallback = nullptr;
            lilv_port_get_range(plugin, port, &fallback, nullptr, nullptr);
            const auto symbol = text(lilv_port_get_symbol(plugin, port));
            // The plug-in keeps the address of this float. Elements of a std::map don't move when
            // others are inserted, so the connection holds while the loop adds more ports, and
            // setControlPort() only has to write the value.
            auto& value = controlPorts[symbol];
            value = fallback != nullptr ? lilv_node_as_float(fallback) : 0.0f;
            lilv_node_free(fallback);
            lilv_instance_connect_port(instance, i, &value);
        }
    }
    // Remembers the value type of each parameter, which writeInputEvents() needs to choose the
    // atom it sends.
    for (const auto& p : bundle.parameters())
        ranges[p.id] = p.range;
    // The atom buffers are connected once, since they are never resized. Audio ports are connected
    // anew for each block in process().
    lilv_instance_connect_port(instance, controlIn, inBuffer.data());
    lilv_instance_connect_port(instance, controlOut, outBuffer.data());
    lilv_instance_activate(instance);
}

Instance::~Instance()
{
    // Without an instance nothing was activated, so there is nothing to undo.
    if (instance == nullptr)
        return;
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

void Instance::setParameter(const std::string& id, float value)
{
    // Values stay in call order, so when one ID is set twice before a block, both are sent and the
    // later one comes last.
    pending.emplace_back(id, value);
}

void Instance::sendMidi(int frame, const std::vector<uint8_t>& bytes)
{
    pendingMidi.emplace_back(frame, bytes);
}

bool Instance::setControlPort(const std::string& symbol, float value)
{
    // Uses find() because operator[] would add an entry for an unknown symbol that no port is
    // connected to.
    const auto it = controlPorts.find(symbol);
    if (it == controlPorts.end())
        return false;
    it->second = value;
    return true;
}

void Instance::writeInputEvents()
{
    auto& urids = bundle.urids();
    // Setting the buffer puts the forge back at its start, so each block overwrites the events of
    // the one before.
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(inBuffer.data()), atomBufferBytes);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);

    // Cycles are counted only while a transport is set. With transportEvery at 3, cycles 0, 3 and
    // 6 send a position; with 1 << 30, in practice just the first does.
    if (transport && cyclesRun++ % transportEvery == 0)
    {
        // Beats from the start of the run to the start of this block: 96000 frames at 48000 Hz and
        // 120 bpm are 2 s, so 4 beats.
        const double beats = static_cast<double>(framesRun) / sampleRate * transport->bpm / 60.0;
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_TIME__Position));
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__frame));
        lv2_atom_forge_long(&forge, framesRun);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__speed));
        lv2_atom_forge_float(&forge, 1.0f);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge, static_cast<float>(transport->bpm));
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatsPerBar));
        lv2_atom_forge_float(&forge, static_cast<float>(transport->numerator));
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beatUnit));
        lv2_atom_forge_int(&forge, transport->denominator);
        lv2_atom_forge_key(&forge, urids.map(LV2_TIME__beat));
        lv2_atom_forge_double(&forge, beats);
        lv2_atom_forge_pop(&forge, &object);
    }

    for (const auto& [id, value] : pending)
    {
        const auto property = bundle.uri() + ":" + id;
        LV2_Atom_Forge_Frame object;
        // Parameters go in at frame 0, ahead of the MIDI events, so the time stamps in the
        // sequence never run backwards.
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, urids.map(property.c_str()));
        lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__value));
        // An ID the bundle doesn't list gets an empty range here and is sent as a Float.
        const auto& range = ranges[id];
        if (range == LV2_ATOM__Bool)
            lv2_atom_forge_bool(&forge, value != 0.0f);
        else if (range == LV2_ATOM__Int)
            lv2_atom_forge_int(&forge, static_cast<int32_t>(std::lround(value)));
        else
            lv2_atom_forge_float(&forge, value);
        lv2_atom_forge_pop(&forge, &object);
    }
    pending.clear();

    // Events in a sequence go in time order.
    std::stable_sort(pendingMidi.begin(), pendingMidi.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The stable sort keeps messages on one frame in the order they were sent: frames 10, 3, 10 go
    // out as 3, the first 10, then the second.
    for (const auto& [frame, bytes] : pendingMidi)
    {
        lv2_atom_forge_frame_time(&forge, frame);
        lv2_atom_forge_atom(&forge, static_cast<uint32_t>(bytes.size()),
                            urids.map(LV2_MIDI__MidiEvent));
        // Pads the body to 8 bytes, so a 3-byte message takes 8, while the atom header keeps the
        // true size of 3.
        lv2_atom_forge_write(&forge, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    pendingMidi.clear();
    lv2_atom_forge_pop(&forge, &sequence);

    // The output port's size tells the plug-in how much room it has.
    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(outBuffer.data());
    // Has to be set again for every block, because the plug-in replaces this header with its own
    // sequence. The size leaves out the 8-byte atom header: 65536 - 8 = 65528.
    out->atom.type = bundle.urids().map(LV2_ATOM__Chunk);
    out->atom.size = atomBufferBytes - sizeof(LV2_Atom);
}

void Instance::readOutputEvents()
{
    auto& urids = bundle.urids();
    const auto set = urids.map(LV2_PATCH__Set);
    const auto floatType = urids.map(LV2_ATOM__Float);
    const auto prefix = bundle.uri() + ":";
    // Cleared before the early return below, so a block without output leaves no values from an
    // earlier one.
    reported.clear();

    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(outBuffer.data());
    // A plug-in that wrote nothing leaves the Chunk type set before the run.
    if (sequence->atom.type != urids.map(LV2_ATOM__Sequence))
        return;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
    {
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (!lv2_atom_forge_is_object_type(&forge, object->atom.type) || object->body.otype != set)
            continue;
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        // The 0 ends the list of keys. A key the object lacks leaves its pointer null.
        lv2_atom_object_get(object, urids.map(LV2_PATCH__property), &property,
                            urids.map(LV2_PATCH__value), &value, 0);
        // Only Float values are reported; a patch:Set carrying another type is passed over.
        if (property == nullptr || value == nullptr || value->type != floatType)
            continue;
        const std::string uri = urids.unmap(reinterpret_cast<const LV2_Atom_URID*>(property)->body);
        // rfind() from position 0 tests whether the URI starts with the prefix. When a parameter
        // is reported twice in one block, the later event wins.
        if (uri.rfind(prefix, 0) == 0)
            reported[uri.substr(prefix.size())] =
                reinterpret_cast<const LV2_Atom_Float*>(value)->body;
    }
}

void Instance::process(const std::vector<const float*>& in, const std::vector<float*>& out,
                       int frames)
{
    // Checked before anything is connected or queued events are used up, so a rejected block
    // leaves the instance as it was.
    if (frames > maxBlock || in.size() != audioIn.size() || out.size() != audioOut.size())
        throw std::invalid_argument("block does not fit the instance");
    // Callers may pass other buffers for each block, hence the new connection every time. The cast
    // is there because LV2 connects input and output ports through the same non-const pointer.
    for (size_t c = 0; c < in.size(); ++c)
        lilv_instance_connect_port(instance, audioIn[c], const_cast<float*>(in[c]));
    for (size_t c = 0; c < out.size(); ++c)
        lilv_instance_connect_port(instance, audioOut[c], out[c]);

    writeInputEvents();
    lilv_instance_run(instance, static_cast<uint32_t>(frames));
    readOutputEvents();
    // Advances after the run, so the position sent with a block is that of its first frame. It
    // counts without a transport too, so one set later starts from the frames already run.
    framesRun += frames;
}

//==============================================================================
const void* Instance::portValue(const char* symbol, void* self, uint32_t* size, uint32_t* type)
{
    // lilv calls this while it builds a state; self is the pointer saveState() passed along. Null
    // tells it that there is no value for the symbol.
    auto& host = *static_cast<Instance*>(self);
    const auto it = host.controlPorts.find(symbol);
    if (it == host.controlPorts.end())
        return nullptr;
    *size = sizeof(float);
    *type = host.bundle.urids().map(LV2_ATOM__Float);
    return &it->second;
}

void Instance::setPortValue(const char* symbol, void* self, const void* value, uint32_t size,
                            uint32_t type)
{
    auto& host = *static_cast<Instance*>(self);
    // A value for an unknown symbol, or one that isn't a Float of the right size, is ignored and
    // the port keeps what it had.
    const auto it = host.controlPorts.find(symbol);
    if (it != host.controlPorts.end() && size == sizeof(float) &&
        type == host.bundle.urids().map(LV2_ATOM__Float))
        std::memcpy(&it->second, value, sizeof(float));
}

std::string Instance::saveState()
{
    auto& urids = bundle.urids();
    LilvState* state = lilv_state_new_from_instance(bundle.plugin(), instance, urids.mapFeature(),
                                                    nullptr, nullptr, nullptr, nullptr, portValue,
                                                    this, 0, features.data());
    if (state == nullptr)
        return {};
    char* turtle = lilv_state_to_string(bundle.world(), urids.mapFeature(), urids.unmapFeature(),
                                        state, "urn:lumiro:session", nullptr);
    std::string result = turtle != nullptr ? turtle : "";
    // lilv allocated the string, so lilv frees it, after the copy into result.
    lilv_free(turtle);
    lilv_state_free(state);
    return result;
}

bool Instance::restoreState(const std::string& turtle)
{
    LilvState* state =
        lilv_state_new_from_string(bundle.world(), bundle.urids().mapFeature(), turtle.c_str());
    // False means the text couldn't be read as a state. True says only that it was read and handed
    // on, since lilv's restore call returns no status.
    if (state == nullptr)
        return false;
    lilv_state_restore(state, instance, setPortValue, this, 0, features.data());
    lilv_state_free(state);
    return true;
}

const LV2_State_Interface* Instance::stateInterface() const
{
    // Null when the plug-in has no state interface; both callers below check for that.
    return static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance, LV2_STATE__interface));
}

std::map<std::string, std::string> Instance::storedProperties()
{
    struct Store
    {
        UridMap& urids;
        std::map<std::string, std::string> properties;
    } store{bundle.urids(), {}};

    // Captures nothing, so that it can be passed as a C callback; the store arrives through the
    // handle instead.
    const auto keep = [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                         uint32_t, uint32_t) -> LV2_State_Status
    {
        auto& s = *static_cast<Store*>(handle);
        // Copies by size, not up to a zero byte, so binary values stay whole: a float becomes a
        // 4-byte string. Type and flags are dropped.
        s.properties[s.urids.unmap(key)] = std::string(static_cast<const char*>(value), size);
        return LV2_STATE_SUCCESS;
    };

    // Without a state interface the result is an empty map.
    if (const auto* iface = stateInterface())
        iface->save(lilv_instance_get_handle(instance), keep, &store, LV2_STATE_IS_POD,
                    features.data());
    return store.properties;
}

LV2_State_Status Instance::restoreProperty(const std::string& key, const void* data, size_t size,
                                           LV2_URID type)
{
    struct Stored
    {
        LV2_URID key;
        const void* data;
        size_t size;
        LV2_URID type;
    } stored{bundle.urids().map(key.c_str()), data, size, type};

    const auto retrieve = [](LV2_State_Handle handle, uint32_t wanted, size_t* outSize,
                             uint32_t* outType, uint32_t* flags) -> const void*
    {
        const auto& s = *static_cast<const Stored*>(handle);
        // Any key but the given one looks absent from the session, so the plug-in is tested on
        // this single property.
        if (wanted != s.key)
            return nullptr;
        *outSize = s.size;
        *outType = s.type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        // Hands out the caller's own data without a copy; it has to stay valid until restore()
        // returns.
        return s.data;
    };

    const auto* iface = stateInterface();
    // Here the status comes from the host side: the plug-in was never called.
    if (iface == nullptr)
        return LV2_STATE_ERR_UNKNOWN;
    return iface->restore(lilv_instance_get_handle(instance), retrieve, &stored, 0,
                          features.data());
}
} // namespace lv2host

} // namespace lumiro
