// The LV2 entry point's run under the real-time sanitizer: reading the control ports
// (storing them into the processor), the bypass switch, blocks longer than the announced
// maximum and values out of range, all inside a real-time scope, where any allocation, lock or
// blocking call ends the process with a report. Built with the sanitizer's runtime
// (scripts/sanitizers.sh), with the wrapper's source compiled in.

#include "Lv2Ports.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

extern "C"
{
void __rtsan_realtime_enter();
void __rtsan_realtime_exit();
const LV2_Descriptor* lv2_descriptor(uint32_t index);
}

namespace
{
namespace lv2 = ondrel::lv2;

struct RealtimeScope
{
    RealtimeScope() { __rtsan_realtime_enter(); }
    ~RealtimeScope() { __rtsan_realtime_exit(); }
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;
};

LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
{
    auto& ids = *static_cast<std::map<std::string, LV2_URID>*>(handle);
    return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
}
} // namespace

TEST(Lv2RealtimeSanitizer, RunDoesNothingAnAudioThreadMustNotDo)
{
    for (uint32_t variant = 0; variant < 2; ++variant)
    {
        const LV2_Descriptor* d = lv2_descriptor(variant);
        ASSERT_NE(d, nullptr);
        const uint32_t channels = std::strcmp(d->URI, lv2::monoUri) == 0 ? 1 : 2;
        SCOPED_TRACE(d->URI);

        std::map<std::string, LV2_URID> ids;
        LV2_URID_Map urid { &ids, map };
        int32_t maximum = 256;
        const LV2_Options_Option options[] {
            { LV2_OPTIONS_INSTANCE, 0, map(&ids, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), map(&ids, LV2_ATOM__Int), &maximum },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        const LV2_Feature mapFeature { LV2_URID__map, &urid };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options) };
        const LV2_Feature* features[] { &mapFeature, &optionsFeature, nullptr };

        LV2_Handle h = d->instantiate(d, 48000.0, "/nowhere/", features);
        ASSERT_NE(h, nullptr);
        std::array<float, lv2::parameterPorts> controls {};
        float enabled = 1.0f, latency = 0.0f;
        std::vector<std::vector<float>> audio(channels, std::vector<float>(1000));
        for (uint32_t i = 0; i < lv2::parameterPorts; ++i)
            d->connect_port(h, i, &controls[i]);
        d->connect_port(h, lv2::enabledPort, &enabled);
        d->connect_port(h, lv2::latencyPort, &latency);
        for (uint32_t ch = 0; ch < channels; ++ch)
        {
            d->connect_port(h, lv2::audioInputPort(ch), audio[ch].data());
            d->connect_port(h, lv2::audioOutputPort(channels, ch), audio[ch].data());
        }
        d->activate(h);

        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (int block = 0; block < 200; ++block)
        {
            for (auto& channel : audio)
                for (size_t i = 0; i < channel.size(); ++i)
                    channel[i] = 0.8f * static_cast<float>(std::sin(0.01 * static_cast<double>(i + 1000 * static_cast<size_t>(block))));
            for (uint32_t i = 0; i < lv2::parameterPorts; ++i)
                controls[i] = block % 7 == 3 ? nan : static_cast<float>((block * 13 + static_cast<int>(i) * 5) % 40) - 20.0f;
            enabled = (block / 10) % 2 == 0 ? 1.0f : 0.0f;
            const auto n = static_cast<uint32_t>(block % 3 == 0 ? 1000 : 1 + (block * 37) % 256);
            RealtimeScope scope;
            d->run(h, n);
        }
        EXPECT_EQ(latency, 5.0f);
        d->deactivate(h);
        d->cleanup(h);
    }
}
