// The LV2 entry points, called the way an LV2 host calls them (this program is the host; the
// wrapper's source is compiled in, so the test reaches the window's controls through the same
// framework): the audio side against the processor run directly, and the window's two-way
// traffic with the host.

#include "Lv2Ports.h"
#include "Lv2TestHost.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index);
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
namespace lv2 = ondrel::lv2;
namespace params = ondrel::params;
using lv2::test::HostFeatures;
using lv2::test::Instance;

// Each channel's memory from sample start on.
std::vector<float*> from(std::vector<std::vector<float>>& audio, int start)
{
    std::vector<float*> pointers;
    for (auto& channel : audio)
        pointers.push_back(channel.data() + start);
    return pointers;
}

// The processor driven directly, with real parameter values set through its parameters.
struct Direct
{
    Direct(int channelCount, double rate, int blockLength)
        : processor(createPluginFilter()), channels(channelCount)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        processor->setBusesLayout(layout);
        processor->setRateAndBufferSizeDetails(rate, blockLength);
        processor->prepareToPlay(rate, blockLength);
    }

    void set(const std::array<float, lv2::parameterPorts>& values)
    {
        for (uint32_t i = 0; i < lv2::parameterPorts; ++i)
        {
            auto* p = dynamic_cast<juce::RangedAudioParameter*>(processor->getParameters()[static_cast<int>(i)]);
            p->setValueNotifyingHost(p->convertTo0to1(values[i]));
        }
    }

    void process(std::vector<std::vector<float>>& audio, int start, int n, bool bypassed)
    {
        const auto pointers = from(audio, start);
        juce::AudioBuffer<float> block(pointers.data(), channels, n);
        if (bypassed)
            processor->processBlockBypassed(block, midi);
        else
            processor->processBlock(block, midi);
    }

    std::unique_ptr<juce::AudioProcessor> processor;
    int channels;
    juce::MidiBuffer midi;
};

std::vector<std::vector<float>> testSignal(int channels, int length)
{
    std::vector<std::vector<float>> audio(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(length)));
    std::uint32_t state = 7u;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
        {
            state = state * 1664525u + 1013904223u;
            const float noise = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
            audio[static_cast<size_t>(ch)][static_cast<size_t>(i)]
                = 0.7f * static_cast<float>(std::sin(0.031 * i * (ch + 1))) + 0.4f * noise;
        }
    return audio;
}

long countDifferences(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    long n = 0;
    for (size_t ch = 0; ch < a.size(); ++ch)
        for (size_t i = 0; i < a[ch].size(); ++i)
            n += std::memcmp(&a[ch][i], &b[ch][i], sizeof(float)) != 0 ? 1 : 0;
    return n;
}

// Settings whose real values the parameters hold exactly, so the ports and the parameters
// give the processor the same numbers.
const std::array<float, 8> settingsA { 6.0f, 0.25f, 6.0f, 25.0f, 0.0f, -1.5f, 1.0f, -3.0f };
const std::array<float, 8> settingsB { 12.0f, -0.5f, 3.0f, 0.0f, 1.0f, -0.75f, 0.0f, -1.5f };

struct AudioCase
{
    const char* name;
    const char* uri;
    int channels;
    int32_t announcedMaximum; // 0: the host passes no features at all
    std::vector<int> blocks;  // cycled
    enum class Memory { separate, inPlace, crossed } memory;
};

// What a host may do: announce a maximum block length or nothing, run blocks longer than the
// maximum it announced or than the fallback, process in place, or hand the left input's memory
// to the right output. Settings change between runs; the bypass switches on and off.
const AudioCase audioCases[] {
    { "stereo, announced maximum, blocks up to it", lv2::stereoUri, 2, 256, { 256, 1, 77, 256 }, AudioCase::Memory::separate },
    { "stereo, longer blocks than announced", lv2::stereoUri, 2, 64, { 1000, 64, 333 }, AudioCase::Memory::separate },
    { "stereo, no features, blocks longer than the fallback", lv2::stereoUri, 2, 0, { 5000, 4096, 123 }, AudioCase::Memory::separate },
    { "stereo in place", lv2::stereoUri, 2, 512, { 512, 100 }, AudioCase::Memory::inPlace },
    { "stereo, inputs crossed with the outputs", lv2::stereoUri, 2, 512, { 512, 300 }, AudioCase::Memory::crossed },
    { "mono in place", lv2::monoUri, 1, 128, { 128, 50, 700 }, AudioCase::Memory::inPlace },
    { "mono, no features", lv2::monoUri, 1, 0, { 4096, 9000 }, AudioCase::Memory::separate },
};
} // namespace

TEST(Lv2Wrapper, AudioEqualsTheProcessorRunDirectly)
{
    const double rate = 48000.0;
    const int length = 30000;
    for (const auto& c : audioCases)
    {
        SCOPED_TRACE(c.name);
        HostFeatures host(c.announcedMaximum);
        const LV2_Feature* none[] { nullptr };
        Instance plugin(c.uri, c.channels, rate, c.announcedMaximum > 0 ? host.list() : none);
        ASSERT_NE(plugin.handle, nullptr);

        const auto input = testSignal(c.channels, length);
        auto expected = input;
        Direct direct(c.channels, rate, 16384);

        // The plug-in's memory: separate input and output buffers, or shared ones.
        auto inputs = input;
        std::vector<std::vector<float>> outputs(static_cast<size_t>(c.channels), std::vector<float>(static_cast<size_t>(length)));
        std::vector<float*> in, out;
        for (int ch = 0; ch < c.channels; ++ch)
        {
            in.push_back(inputs[static_cast<size_t>(ch)].data());
            out.push_back(c.memory == AudioCase::Memory::separate ? outputs[static_cast<size_t>(ch)].data() : in.back());
        }
        if (c.memory == AudioCase::Memory::crossed)
            std::swap(out[0], out[1]);

        int block = 0;
        for (int start = 0; start < length; ++block)
        {
            const int n = std::min(c.blocks[static_cast<size_t>(block) % c.blocks.size()], length - start);
            const auto& settings = (start / 7000) % 2 == 0 ? settingsA : settingsB;
            const bool bypassed = start >= 12000 && start < 20000;
            plugin.controls = settings;
            plugin.enabled = bypassed ? 0.0f : 1.0f;
            direct.set(settings);

            std::vector<float*> inHere, outHere;
            for (int ch = 0; ch < c.channels; ++ch)
            {
                inHere.push_back(in[static_cast<size_t>(ch)] + start);
                outHere.push_back(out[static_cast<size_t>(ch)] + start);
            }
            // Crossed memory: the right output is the left input, so the left input is read
            // by the plug-in before the right output overwrites it (and vice versa).
            plugin.run(inHere, outHere, n);
            direct.process(expected, start, n, bypassed);
            EXPECT_EQ(plugin.latency, 5.0f);
            start += n;
        }

        std::vector<std::vector<float>> actual(static_cast<size_t>(c.channels));
        for (int ch = 0; ch < c.channels; ++ch)
            actual[static_cast<size_t>(ch)].assign(out[static_cast<size_t>(ch)], out[static_cast<size_t>(ch)] + length);
        EXPECT_EQ(countDifferences(expected, actual), 0);
    }
}

// A host may send any number: the plug-in holds what the parameter would hold (clamped to the
// range, not-a-number as the start value); a switch, the bypass's included, is on above 0 as
// lv2:toggled says.
TEST(Lv2Wrapper, ControlValuesOutsideTheRangesAreTakenAsTheParameterWouldTakeThem)
{
    struct Case
    {
        const char* what;
        std::array<float, 8> sent;
        std::array<float, 8> meant;
        float enabled = 1.0f; // processes whenever above 0
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] {
        { "above the ranges", { 100.0f, 3.0f, 50.0f, 1000.0f, 7.0f, 2.0f, 0.6f, 9.0f },
          { 24.0f, 1.0f, 12.0f, 100.0f, 1.0f, 0.0f, 1.0f, 0.0f } },
        { "below the ranges", { -100.0f, -3.0f, -inf, -5.0f, -1.0f, -9.0f, -0.5f, -inf },
          { -24.0f, -1.0f, 0.0f, 0.0f, 0.0f, -3.0f, 0.0f, -6.0f } },
        { "not numbers", { nan, nan, nan, nan, nan, nan, nan, nan }, { 0.0f, 0.0f, 3.34f, 10.0f, 0.0f, 0.0f, 1.0f, 0.0f }, nan },
        { "switches just above 0", { 6.0f, 0.25f, 6.0f, 25.0f, 0.3f, -1.5f, 0.5f, -3.0f },
          { 6.0f, 0.25f, 6.0f, 25.0f, 1.0f, -1.5f, 1.0f, -3.0f }, 0.3f },
        { "switches at 0", { 6.0f, 0.25f, 6.0f, 25.0f, 0.0f, -1.5f, -0.0f, -3.0f },
          { 6.0f, 0.25f, 6.0f, 25.0f, 0.0f, -1.5f, 0.0f, -3.0f }, 1e-6f },
    };
    const double rate = 44100.0;
    const int length = 4096;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        HostFeatures host(512);
        Instance plugin(lv2::stereoUri, 2, rate, host.list());
        ASSERT_NE(plugin.handle, nullptr);
        Direct direct(2, rate, 512);
        direct.set(c.meant);

        auto audio = testSignal(2, length);
        auto expected = audio;
        plugin.controls = c.sent;
        plugin.enabled = c.enabled;
        for (int start = 0; start < length; start += 512)
        {
            plugin.run(from(audio, start), from(audio, start), 512);
            direct.process(expected, start, 512, false);
        }
        EXPECT_EQ(countDifferences(expected, audio), 0);
    }
}

// Whatever block length a host announces (up to the largest an int32 holds, or a nonsense
// one), the instance is made and activated without an exception reaching the host, reports its
// latency as soon as it is active, and processes blocks of any length as the processor does.
TEST(Lv2Wrapper, AnyAnnouncedBlockLengthIsTakenInPiecesOfWhatWasPrepared)
{
    const int32_t announced[] { std::numeric_limits<int32_t>::max(), 1 << 20, 4097, 4096, 1, -7 };
    const double rate = 44100.0;
    const int length = 12000;
    const std::vector<int> blocks { 5000, 1, 333, 4096, 4097 };
    for (const char* uri : { lv2::stereoUri, lv2::monoUri })
        for (const int32_t maximum : announced)
        {
            SCOPED_TRACE(std::string(uri) + ", announced " + std::to_string(maximum));
            const int channels = std::strcmp(uri, lv2::monoUri) == 0 ? 1 : 2;
            HostFeatures host(maximum);
            Instance plugin(uri, channels, rate, host.list());
            ASSERT_NE(plugin.handle, nullptr);
            EXPECT_EQ(plugin.latency, 5.0f) << "written by activate, before any run";

            Direct direct(channels, rate, 16384);
            direct.set(settingsA);
            plugin.controls = settingsA;
            auto audio = testSignal(channels, length);
            auto expected = audio;
            for (int start = 0, block = 0; start < length; ++block)
            {
                const int n = std::min(blocks[static_cast<size_t>(block) % blocks.size()], length - start);
                plugin.run(from(audio, start), from(audio, start), n);
                direct.process(expected, start, n, false);
                start += n;
            }
            EXPECT_EQ(countDifferences(expected, audio), 0);
        }
}

// A sample rate no processing can run at gets no instance (and no exception).
TEST(Lv2Wrapper, ImpossibleSampleRatesGetNoInstance)
{
    HostFeatures host(512);
    for (const double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE(rate);
        const Instance plugin(lv2::stereoUri, 2, rate, host.list());
        EXPECT_EQ(plugin.handle, nullptr);
    }
}

// Hosts deactivate and activate again on every transport reset or device change: what follows
// is what a fresh instance gives, however the instance was left (mid-way through the bypass's
// fade, a tail in the oversampler), and the latency port is written again at activation. The
// input gain stays at its default, which a fresh instance starts from.
TEST(Lv2Wrapper, DeactivateActivateRunGivesWhatAFreshInstanceGives)
{
    struct Case
    {
        const char* what;
        const char* uri;
        int channels;
        int32_t announcedMaximum;
        int blocksBefore;    // of 256 samples, run before deactivating
        bool bypassedBefore; // the bypass switched on for the last of them
    };
    const Case cases[] {
        { "stereo, processing", lv2::stereoUri, 2, 256, 9, false },
        { "stereo, mid-way through the bypass fade", lv2::stereoUri, 2, 256, 9, true },
        { "mono, processing", lv2::monoUri, 1, 256, 3, false },
        { "mono, mid-way through the bypass fade", lv2::monoUri, 1, 0, 3, true },
    };
    std::array<float, 8> before = settingsB, after = settingsA;
    before[0] = after[0] = params::definitions[0].defaultValue;
    const double rate = 48000.0;
    const int length = 8192;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        HostFeatures host(c.announcedMaximum);
        Instance reused(c.uri, c.channels, rate, host.list());
        Instance fresh(c.uri, c.channels, rate, host.list());
        ASSERT_NE(reused.handle, nullptr);
        ASSERT_NE(fresh.handle, nullptr);

        auto warmUp = testSignal(c.channels, 256 * c.blocksBefore);
        reused.controls = before;
        for (int b = 0; b < c.blocksBefore; ++b)
        {
            reused.enabled = c.bypassedBefore && b == c.blocksBefore - 1 ? 0.0f : 1.0f;
            reused.run(from(warmUp, 256 * b), from(warmUp, 256 * b), 256);
        }
        reused.descriptor->deactivate(reused.handle);
        reused.latency = -1.0f;
        reused.descriptor->activate(reused.handle);
        EXPECT_EQ(reused.latency, 5.0f) << "written again at activation";

        auto once = testSignal(c.channels, length), again = once;
        for (auto* plugin : { &reused, &fresh })
        {
            plugin->controls = after;
            plugin->enabled = 1.0f;
        }
        for (int start = 0; start < length; start += 512)
        {
            reused.run(from(again, start), from(again, start), 512);
            fresh.run(from(once, start), from(once, start), 512);
        }
        EXPECT_EQ(countDifferences(once, again), 0);
    }
}

namespace
{
// The host's side of the window: a parent X window and recorders for what the window sends.
struct WindowHost
{
    WindowHost()
    {
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return;
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1000, 600, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
    }

    ~WindowHost()
    {
        if (display == nullptr)
            return;
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }

    static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto& self = *static_cast<WindowHost*>(const_cast<void*>(controller));
        ASSERT_EQ(size, sizeof(float));
        ASSERT_EQ(protocol, 0u);
        self.writes.push_back({ port, *static_cast<const float*>(buffer) });
    }

    static void touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
    {
        static_cast<WindowHost*>(handle)->touches.push_back({ port, grabbed });
    }

    static int resize(LV2UI_Feature_Handle handle, int width, int height)
    {
        static_cast<WindowHost*>(handle)->size = { width, height };
        return 0;
    }

    LV2UI_Handle open(LV2_Handle plugin, bool instanceAccess = true)
    {
        instance = { LV2_INSTANCE_ACCESS_URI, plugin };
        parentFeature = { LV2_UI__parent, reinterpret_cast<void*>(parent) };
        features = { &parentFeature, &touchFeature, &resizeFeature, instanceAccess ? &instance : nullptr, nullptr };
        return lv2ui_descriptor(0)->instantiate(lv2ui_descriptor(0), lv2::stereoUri, "/nowhere/", write, this, &widget,
                                                features.data());
    }

    void idle(LV2UI_Handle ui, int times = 5)
    {
        const auto* idleInterface = static_cast<const LV2UI_Idle_Interface*>(lv2ui_descriptor(0)->extension_data(LV2_UI__idleInterface));
        for (int i = 0; i < times; ++i)
        {
            idleInterface->idle(ui);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    Display* display = nullptr;
    ::Window parent = 0;
    LV2UI_Widget widget = nullptr;
    std::vector<std::pair<uint32_t, float>> writes;
    std::vector<std::pair<uint32_t, bool>> touches;
    std::pair<int, int> size {};
    LV2UI_Touch touchData { this, touch };
    LV2UI_Resize resizeData { this, resize };
    LV2_Feature touchFeature { LV2_UI__touch, &touchData };
    LV2_Feature resizeFeature { LV2_UI__resize, &resizeData };
    LV2_Feature instance {};
    LV2_Feature parentFeature {};
    std::array<const LV2_Feature*, 5> features {};
};

OndrelAudioProcessorEditor* findEditor()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* editor = dynamic_cast<OndrelAudioProcessorEditor*>(desktop.getComponent(i)))
            return editor;
    return nullptr;
}

// The window tests: a host with an X display and one stereo instance.
class Lv2WrapperWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(host.display, nullptr) << "no X display";
        ASSERT_NE(plugin.handle, nullptr);
    }

    WindowHost host;
    HostFeatures features { 512 };
    Instance plugin { lv2::stereoUri, 2, 48000.0, features.list() };
};

// Synthetic mouse events to the editor's window, as the window system would deliver them.
void mouse(juce::Component& editor, juce::Point<float> at, bool down)
{
    static juce::int64 time = juce::Time::currentTimeMillis() + 100000;
    time += 20;
    const juce::ModifierKeys mods(down ? juce::ModifierKeys::leftButtonModifier : 0);
    juce::ModifierKeys::currentModifiers = mods;
    editor.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                       juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
}
} // namespace

// The window in the host's parent window, fixed at its size; a knob dragged in it reaches the
// host as port writes inside a touch gesture; a port value from the host moves the knob without
// being sent back; the preset chooser writes the preset's three values.
TEST_F(Lv2WrapperWindow, WindowAndHostExchangePortValuesWithoutEchoes)
{

    // The host told the plug-in (through the ports) about a gain before the window opens.
    plugin.controls[0] = -6.0f;
    std::vector<float> silence(512, 0.0f);
    plugin.run({ silence.data(), silence.data() }, { silence.data(), silence.data() }, 512);

    auto* ui = host.open(plugin.handle);
    ASSERT_NE(ui, nullptr);
    EXPECT_NE(host.widget, nullptr);
    EXPECT_EQ(host.size, std::make_pair(900, 475));
    host.idle(ui);
    auto* editor = findEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 900);
    EXPECT_EQ(editor->getHeight(), 475);
    EXPECT_EQ(editor->gainKnob.getValue(), -6.0) << "the window starts from the ports' values";
    EXPECT_TRUE(host.writes.empty()) << "opening writes nothing";
    EXPECT_EQ(host.open(plugin.handle), nullptr) << "a second window for the same instance";

    const auto* uiDescriptor = lv2ui_descriptor(0);
    struct PortCase
    {
        uint32_t port;
        float value;
        std::function<double()> control;
    };
    const PortCase fromHost[] {
        { 0, 12.5f, [&] { return editor->gainKnob.getValue(); } },
        { 1, -0.75f, [&] { return editor->shapeKnob.getValue(); } },
        { 2, 9.0f, [&] { return editor->softKnob.getValue(); } },
        { 3, 55.0f, [&] { return editor->hardKnob.getValue(); } },
        { 4, 1.0f, [&] { return editor->gainCompensationToggle.getToggleState() ? 1.0 : 0.0; } },
        { 5, -2.5f, [&] { return editor->trimField.getValue(); } },
        { 6, 0.0f, [&] { return editor->zeroGuardToggle.getToggleState() ? 1.0 : 0.0; } },
        { 7, -4.0f, [&] { return editor->outField.getValue(); } },
    };
    for (const auto& c : fromHost)
    {
        SCOPED_TRACE(params::definitions[c.port].id);
        uiDescriptor->port_event(ui, c.port, sizeof(float), 0, &c.value);
        host.idle(ui, 2);
        EXPECT_NEAR(c.control(), c.value, 1e-4);
        // The host echoing the value back changes nothing either.
        uiDescriptor->port_event(ui, c.port, sizeof(float), 0, &c.value);
        host.idle(ui, 2);
    }
    EXPECT_TRUE(host.writes.empty()) << "a host's value is not sent back to it";
    EXPECT_TRUE(host.touches.empty());

    // A drag on the gain knob: one gesture, values for port 0 only, each what the knob shows.
    const auto centre = editor->gainKnob.getBounds().getCentre().toFloat();
    mouse(*editor, centre, false);
    mouse(*editor, centre, true);
    for (int step = 1; step <= 10; ++step)
        mouse(*editor, centre.translated(0.0f, static_cast<float>(-8 * step)), true);
    mouse(*editor, centre.translated(0.0f, -80.0f), false);
    host.idle(ui, 2);
    ASSERT_FALSE(host.writes.empty()) << "the drag reached the host";
    for (const auto& [port, value] : host.writes)
        EXPECT_EQ(port, 0u);
    EXPECT_NEAR(host.writes.back().second, editor->gainKnob.getValue(), 1e-4);
    EXPECT_NE(host.writes.back().second, 12.5f);
    const std::vector<std::pair<uint32_t, bool>> gesture { { 0u, true }, { 0u, false } };
    EXPECT_EQ(host.touches, gesture);

    // The preset chooser: the three curve values, as the window sets them.
    host.writes.clear();
    editor->presetChooser.setSelectedId(4); // "Smooth 6dB"
    host.idle(ui, 5);
    std::map<uint32_t, float> written(host.writes.begin(), host.writes.end());
    ASSERT_EQ(written.size(), 3u);
    EXPECT_FLOAT_EQ(written[2], 6.0f);
    EXPECT_FLOAT_EQ(written[1], -0.3339f);
    EXPECT_FLOAT_EQ(written[3], 0.0f);

    uiDescriptor->cleanup(ui);
}

// The sound follows the control ports alone: a value the window hears from the host that the
// port does not hold (a late notification, say) changes nothing in what is processed.
TEST_F(Lv2WrapperWindow, AudioFollowsThePortsWhateverTheWindowHears)
{
    const int length = 4096, block = 512;
    Direct direct(2, 48000.0, block);
    direct.set(settingsA);
    plugin.controls = settingsA;
    auto audio = testSignal(2, length);
    auto expected = audio;

    auto* ui = host.open(plugin.handle);
    ASSERT_NE(ui, nullptr);
    const auto* uiDescriptor = lv2ui_descriptor(0);
    for (int start = 0; start < length; start += block)
    {
        const float notified = (start / block) % 2 == 0 ? 12.0f : -12.0f; // the gain port holds 6
        uiDescriptor->port_event(ui, 0, sizeof(float), 0, &notified);
        host.idle(ui, 1);
        plugin.run(from(audio, start), from(audio, start), block);
        direct.process(expected, start, block, false);
    }
    uiDescriptor->cleanup(ui);
    EXPECT_EQ(countDifferences(expected, audio), 0);
}

// A host without instance access (or without a parent window) gets no window, and the plug-in
// runs on.
TEST_F(Lv2WrapperWindow, NoWindowWithoutInstanceAccess)
{
    EXPECT_EQ(host.open(plugin.handle, false), nullptr);
    std::vector<float> audio(512, 0.25f);
    plugin.run({ audio.data(), audio.data() }, { audio.data(), audio.data() }, 512);
    EXPECT_EQ(plugin.latency, 5.0f);
}

// The window opens and closes again and again while another thread runs the audio and the
// host moves the ports (ASan and leak checks see this in the sanitizer run).
TEST_F(Lv2WrapperWindow, WindowOpensAndClosesWhileAudioRuns)
{

    std::atomic<bool> stop { false };
    std::atomic<long> runs { 0 };
    std::thread audio([&]
    {
        std::vector<float> left(256), right(256);
        plugin.connectAudio({ left.data(), right.data() }, { left.data(), right.data() });
        for (long i = 0; ! stop.load(); ++i)
        {
            for (size_t s = 0; s < left.size(); ++s)
                left[s] = right[s] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(s + 256 * static_cast<size_t>(i))));
            plugin.descriptor->run(plugin.handle, 256);
            runs.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    const auto* uiDescriptor = lv2ui_descriptor(0);
    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE(round);
        auto* ui = host.open(plugin.handle);
        ASSERT_NE(ui, nullptr);
        const float gain = static_cast<float>(round) - 6.0f;
        uiDescriptor->port_event(ui, 0, sizeof(float), 0, &gain);
        host.idle(ui, 4);
        auto* editor = findEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->gainKnob.getValue(), gain);
        uiDescriptor->cleanup(ui);
        EXPECT_EQ(findEditor(), nullptr);
    }
    stop = true;
    audio.join();
    EXPECT_GT(runs.load(), 0);
    EXPECT_TRUE(host.writes.empty());
}

namespace
{
// Records what the processor names as its editor at the moment one of the editor's controls is
// deleted, which is while the editor itself is being deleted (and still is an editor).
struct EditorDeletionWatch final : juce::ComponentListener
{
    explicit EditorDeletionWatch(OndrelAudioProcessorEditor& editorIn)
        : processor(*editorIn.getAudioProcessor())
    {
        editorIn.gainKnob.addComponentListener(this);
    }

    void componentBeingDeleted(juce::Component& component) override
    {
        deleted = true;
        activeThen = processor.getActiveEditor();
        component.removeComponentListener(this);
    }

    juce::AudioProcessor& processor;
    bool deleted = false;
    juce::AudioProcessorEditor* activeThen = nullptr;
};
} // namespace

// Closing the window tells the processor that its editor goes before the editor is deleted,
// as the framework's wrappers do: by then the processor no longer names it.
TEST_F(Lv2WrapperWindow, ClosingTellsTheProcessorBeforeTheEditorGoes)
{
    auto* ui = host.open(plugin.handle);
    ASSERT_NE(ui, nullptr);
    host.idle(ui, 1);
    auto* editor = findEditor();
    ASSERT_NE(editor, nullptr);
    EditorDeletionWatch watch(*editor);
    ASSERT_EQ(watch.processor.getActiveEditor(), editor);
    lv2ui_descriptor(0)->cleanup(ui);
    ASSERT_TRUE(watch.deleted);
    EXPECT_EQ(watch.activeThen, nullptr);
}

// An idle call hands the host's UI thread back while events keep coming (a descriptor that
// stays readable until its callback has run many times, as window events do when painting is
// slower than they arrive), and the next calls go on where it stopped.
TEST_F(Lv2WrapperWindow, IdleReturnsWhileEventsKeepComing)
{
    auto* ui = host.open(plugin.handle);
    ASSERT_NE(ui, nullptr);
    int pipeEnds[2] {};
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const char byte = 1;
    ASSERT_EQ(::write(pipeEnds[1], &byte, 1), 1);
    const int length = 5000;
    int ran = 0;
    juce::LinuxEventLoop::registerFdCallback(pipeEnds[0], [&](int fd)
    {
        char taken = 0;
        if (++ran == length)
        {
            EXPECT_EQ(::read(fd, &taken, 1), 1);
        }
    });

    const auto* idleInterface = static_cast<const LV2UI_Idle_Interface*>(lv2ui_descriptor(0)->extension_data(LV2_UI__idleInterface));
    EXPECT_EQ(idleInterface->idle(ui), 0);
    EXPECT_GT(ran, 0);
    EXPECT_LT(ran, length) << "one idle call took every event";
    for (int call = 0; call < 10 * length && ran < length; ++call)
        idleInterface->idle(ui);
    EXPECT_EQ(ran, length) << "later idle calls go on with them";

    juce::LinuxEventLoop::unregisterFdCallback(pipeEnds[0]);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    lv2ui_descriptor(0)->cleanup(ui);
}
