#pragma once

// An LV2 host's side of the plug-in for the tests that call the entry points directly (the
// wrapper's source is compiled into them): the features a host passes and one instance with
// the memory its control ports are connected to.

#include "Lv2Ports.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace ondrel::lv2::test
{
inline const LV2_Descriptor* descriptorFor(const char* uri)
{
    for (uint32_t i = 0; const auto* d = lv2_descriptor(i); ++i)
        if (std::strcmp(d->URI, uri) == 0)
            return d;
    return nullptr;
}

// A host's URID map, its options and its feature list.
struct HostFeatures
{
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = *static_cast<std::map<std::string, LV2_URID>*>(handle);
        return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
    }

    explicit HostFeatures(int32_t maxBlockLength)
        : maximum(maxBlockLength)
    {
        options[0] = { LV2_OPTIONS_INSTANCE, 0, map(&ids, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                       map(&ids, LV2_ATOM__Int), &maximum };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
    }

    const LV2_Feature* const* list() { return features.data(); }

    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map urid { &ids, map };
    int32_t maximum;
    std::array<LV2_Options_Option, 2> options {};
    LV2_Feature mapFeature { LV2_URID__map, &urid };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
    LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    std::array<const LV2_Feature*, 4> features { &mapFeature, &optionsFeature, &bounded, nullptr };
};

// One plug-in instance and the memory its ports are connected to.
struct Instance
{
    Instance(const char* uri, int channelCount, double rate, const LV2_Feature* const* features)
        : descriptor(descriptorFor(uri)), channels(channelCount)
    {
        if (descriptor == nullptr)
            return;
        handle = descriptor->instantiate(descriptor, rate, "/nowhere/", features);
        if (handle == nullptr)
            return;
        for (uint32_t i = 0; i < ondrel::lv2::parameterPorts; ++i)
        {
            controls[i] = ControlsDefault(i);
            descriptor->connect_port(handle, i, &controls[i]);
        }
        descriptor->connect_port(handle, ondrel::lv2::enabledPort, &enabled);
        descriptor->connect_port(handle, ondrel::lv2::latencyPort, &latency);
        descriptor->activate(handle);
    }

    ~Instance()
    {
        if (handle != nullptr)
        {
            descriptor->deactivate(handle);
            descriptor->cleanup(handle);
        }
    }

    static float ControlsDefault(uint32_t i) { return ondrel::params::definitions[i].defaultValue; }

    void connectAudio(const std::vector<float*>& in, const std::vector<float*>& out)
    {
        const auto n = static_cast<uint32_t>(channels);
        for (uint32_t ch = 0; ch < n; ++ch)
        {
            descriptor->connect_port(handle, ondrel::lv2::audioInputPort(ch), in[ch]);
            descriptor->connect_port(handle, ondrel::lv2::audioOutputPort(n, ch), out[ch]);
        }
    }

    // One block: the audio ports connected to in and out, then a run of n samples.
    void run(const std::vector<float*>& in, const std::vector<float*>& out, int n)
    {
        connectAudio(in, out);
        descriptor->run(handle, static_cast<uint32_t>(n));
    }

    const LV2_Descriptor* descriptor;
    int channels;
    LV2_Handle handle = nullptr;
    std::array<float, ondrel::lv2::parameterPorts> controls {};
    float enabled = 1.0f;
    float latency = -1.0f;
};
} // namespace ondrel::lv2::test
