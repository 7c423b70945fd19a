// The LV2 entry point's run under the real-time sanitizer: reading the control ports
// (storing them into the processor), the bypass switch, blocks longer than the announced
// maximum and values out of range, and runs after the host has deactivated and activated the
// instance again, all inside a real-time scope, where any allocation, lock or blocking call
// ends the process with a report. Built with the sanitizer's runtime
// (scripts/sanitizers.sh), with the wrapper's source compiled in.

#include "Lv2Ports.h"
#include "../lv2/Lv2TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

extern "C"
{
void __rtsan_realtime_enter();
void __rtsan_realtime_exit();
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
} // namespace

TEST(Lv2RealtimeSanitizer, RunDoesNothingAnAudioThreadMustNotDo)
{
    for (const char* uri : { lv2::stereoUri, lv2::monoUri })
    {
        SCOPED_TRACE(uri);
        const int channels = std::strcmp(uri, lv2::monoUri) == 0 ? 1 : 2;
        lv2::test::HostFeatures host(256);
        lv2::test::Instance plugin(uri, channels, 48000.0, host.list());
        ASSERT_NE(plugin.handle, nullptr);
        std::vector<std::vector<float>> audio(static_cast<size_t>(channels), std::vector<float>(1000));
        std::vector<float*> memory;
        for (auto& channel : audio)
            memory.push_back(channel.data());
        plugin.connectAudio(memory, memory);

        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (int block = 0; block < 200; ++block)
        {
            if (block == 100)
            {
                plugin.descriptor->deactivate(plugin.handle);
                plugin.descriptor->activate(plugin.handle);
            }
            for (auto& channel : audio)
                for (size_t i = 0; i < channel.size(); ++i)
                    channel[i] = 0.8f * static_cast<float>(std::sin(0.01 * static_cast<double>(i + 1000 * static_cast<size_t>(block))));
            for (uint32_t i = 0; i < lv2::parameterPorts; ++i)
                plugin.controls[i] = block % 7 == 3 ? nan : static_cast<float>((block * 13 + static_cast<int>(i) * 5) % 40) - 20.0f;
            plugin.enabled = (block / 10) % 2 == 0 ? 1.0f : 0.0f;
            const auto n = static_cast<uint32_t>(block % 3 == 0 ? 1000 : 1 + (block * 37) % 256);
            RealtimeScope scope;
            plugin.descriptor->run(plugin.handle, n);
        }
        EXPECT_EQ(plugin.latency, 5.0f);
    }
}
