// The built VST3 and the two LV2 plug-ins (stereo and mono), loaded from the build tree through
// the framework's own hosting classes and checked against what the processor promises a host:
// identity, latency, parameters, bus layouts, saved state, audio and the editor window.

#include "../support/AllocationHooks.h"
#include "HostingCompat.h"
#include "RenderCases.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <thread>

namespace
{
enum class Format
{
    vst3,
    lv2,    // the stereo LV2 plug-in
    lv2Mono // the mono LV2 plug-in in the same bundle
};

// The hosting format's name.
const char* formatName(Format f) { return f == Format::vst3 ? "VST3" : "LV2"; }
const char* testName(Format f) { return f == Format::vst3 ? "VST3" : (f == Format::lv2 ? "LV2" : "LV2Mono"); }
void PrintTo(Format f, std::ostream* os) { *os << testName(f); }
bool isLv2(Format f) { return f != Format::vst3; }

// An LV2 plug-in's ports are fixed: the channel count of its audio ports, or 0 for any layout
// the processor accepts (VST3).
int fixedChannels(Format f) { return f == Format::lv2 ? 2 : (f == Format::lv2Mono ? 1 : 0); }
int defaultChannels(Format f) { return f == Format::lv2Mono ? 1 : 2; }

// The parameter table as a host must see it, in host order.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    float start, end;
    float defaultValue; // real units
    bool toggle;
    const char* defaultText; // what the plug-in's own text function gives for the default
};

const ExpectedParameter expectedParameters[] = {
    { "gain", "Gain", -24.0f, 24.0f, 0.0f, false, "0.0" },
    { "shape", "Shape", -1.0f, 1.0f, 0.0f, false, "0.0" },
    { "size", "Soft", 0.0f, 12.0f, 3.34f, false, "3.3" },
    { "crop", "Hard", 0.0f, 100.0f, 10.0f, false, "10" },
    { "gain_compensation", "Gain Compensation", 0.0f, 1.0f, 0.0f, true, "Off" },
    { "trim", "Trim", -3.0f, 0.0f, 0.0f, false, "0.0" },
    { "digital_clip", "Zero Guard", 0.0f, 1.0f, 1.0f, true, "On" },
    { "out", "Out", -6.0f, 0.0f, 0.0f, false, "0.0" },
};

// Made once per process and never destroyed: the LV2 format keeps a world of loaded bundles
// that is costly to build, and nothing may unload the plug-ins while the framework shuts down.
juce::AudioPluginFormatManager& formatManager()
{
    static auto* manager = []
    {
        auto* m = new juce::AudioPluginFormatManager();
        ondrel::hosttest::addFormat(*m, std::make_unique<juce::VST3PluginFormat>());
        ondrel::hosttest::addFormat(*m, std::make_unique<juce::LV2PluginFormat>());
        return m;
    }();
    return *manager;
}

juce::AudioPluginFormat& format(Format f)
{
    auto& manager = formatManager();
    for (int i = 0; i < manager.getNumFormats(); ++i)
        if (manager.getFormat(i)->getName() == formatName(f))
            return *manager.getFormat(i);
    throw std::runtime_error("no hosting format");
}

// The bundles under test are the build tree's unless ONDREL_TEST_VST3_BUNDLE and
// ONDREL_TEST_LV2_DIR name others (an installed package's, say).
juce::String bundlePath(const char* variable, const char* built)
{
    const char* chosen = std::getenv(variable);
    return chosen != nullptr && *chosen != '\0' ? juce::String(chosen) : juce::String(built);
}
juce::String vst3Bundle() { return bundlePath("ONDREL_TEST_VST3_BUNDLE", ONDREL_VST3_BUNDLE); }
juce::String lv2Directory() { return bundlePath("ONDREL_TEST_LV2_DIR", ONDREL_LV2_DIR); }

// The description a host's scan finds for the bundle in the build tree.
std::optional<juce::PluginDescription> describe(Format f)
{
    static std::optional<juce::PluginDescription> found[3];
    auto& slot = found[static_cast<int>(f)];
    if (slot.has_value())
        return slot;

    auto& fmt = format(f);
    juce::OwnedArray<juce::PluginDescription> types;
    if (f == Format::vst3)
    {
        fmt.findAllTypesForFile(types, vst3Bundle());
    }
    else
    {
        fmt.searchPathsForPlugins(juce::FileSearchPath(lv2Directory()), true, false);
        fmt.findAllTypesForFile(types, f == Format::lv2 ? ONDREL_LV2_URI : ONDREL_LV2_MONO_URI);
    }
    if (types.size() == 1)
        slot = *types[0];
    return slot;
}

std::unique_ptr<juce::AudioPluginInstance> instantiate(Format f, double rate = 44100.0, int block = 512)
{
    const auto description = describe(f);
    if (! description)
        return {};
    juce::String error;
    auto instance = formatManager().createPluginInstance(*description, rate, block, error);
    EXPECT_NE(instance, nullptr) << error;
    return instance;
}

juce::AudioProcessor::BusesLayout layout(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add(in);
    l.outputBuses.add(out);
    return l;
}

// The host-side parameter objects that stand for the plug-in's own eight, found by name and put
// in the order of the table above (a wrapper may list them otherwise, and add parameters of its
// own, such as a bypass switch).
std::vector<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& instance)
{
    std::vector<juce::AudioProcessorParameter*> result;
    for (const auto& e : expectedParameters)
        for (auto* p : instance.getParameters())
            if (p->getName(100) == e.name)
                result.push_back(p);
    return result;
}

class HostedPlugin : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(describe(GetParam()).has_value())
            << testName(GetParam()) << ": the bundle in the build tree was not found";
    }
};

std::string printFormat(const ::testing::TestParamInfo<Format>& info) { return testName(info.param); }
} // namespace

INSTANTIATE_TEST_SUITE_P(Formats, HostedPlugin, ::testing::Values(Format::vst3, Format::lv2, Format::lv2Mono), printFormat);

// What the scan reports, and what an instance says about itself.
TEST_P(HostedPlugin, IdentityAndLatency)
{
    const auto d = *describe(GetParam());
    const int channels = defaultChannels(GetParam());
    EXPECT_EQ(d.name, GetParam() == Format::lv2Mono ? "Ondrel Mono" : "Ondrel");
    EXPECT_EQ(d.manufacturerName, "Ondrel");
    EXPECT_FALSE(d.isInstrument);
    // A scan that only reads the VST3 bundle's module description learns no channel counts;
    // one that loads the plug-in learns the default layout's.
    const bool fromModuleInfo = GetParam() == Format::vst3 && ondrel::hosttest::vst3ScanReadsModuleInfo(juce::File(vst3Bundle()));
    EXPECT_EQ(d.numInputChannels, fromModuleInfo ? 0 : channels);
    EXPECT_EQ(d.numOutputChannels, fromModuleInfo ? 0 : channels);
    // The effect class each format declares: VST3's subcategories, LV2's plug-in class.
    EXPECT_EQ(d.category, GetParam() == Format::vst3 ? "Fx|Dynamics" : "Waveshaper Plugin");
    // The project's version (the framework's LV2 host reads none).
    if (GetParam() == Format::vst3)
    {
        EXPECT_EQ(d.version, ONDREL_VERSION);
    }

    auto instance = instantiate(GetParam());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getName(), d.name);
    EXPECT_FALSE(instance->acceptsMidi());
    EXPECT_FALSE(instance->producesMidi());
    EXPECT_TRUE(instance->hasEditor());
    EXPECT_EQ(instance->getTotalNumInputChannels(), channels);
    EXPECT_EQ(instance->getTotalNumOutputChannels(), channels);
    // What a host keeps about the loaded plug-in.
    const auto loaded = instance->getPluginDescription();
    EXPECT_EQ(loaded.name, d.name);
    EXPECT_EQ(loaded.numInputChannels, channels);
    EXPECT_EQ(loaded.numOutputChannels, channels);

    // LV2 has no latency query: a host learns it from the latency port, which the plug-in
    // writes when it runs. So the value counts from the first block on, at every rate.
    juce::MidiBuffer midi;
    for (double rate : { 44100.0, 96000.0, 22050.0 })
    {
        instance->prepareToPlay(rate, 256);
        juce::AudioBuffer<float> buffer(channels, 256);
        buffer.clear();
        instance->processBlock(buffer, midi);
        EXPECT_EQ(instance->getLatencySamples(), 5) << rate << " Hz";
        instance->releaseResources();
    }
}

// Names, defaults, texts and order of the parameters; the wrappers' own bypass switch (LV2: the
// lv2:enabled port) is the only addition.
TEST_P(HostedPlugin, ParametersAsTheHostSeesThem)
{
    auto instance = instantiate(GetParam());
    ASSERT_NE(instance, nullptr);

    const auto own = ownParameters(*instance);
    ASSERT_EQ(own.size(), std::size(expectedParameters));
    const auto all = instance->getParameters();
    ASSERT_EQ(all.size(), 9) << "eight parameters and the bypass";
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass->getName(100), "Bypass");
    EXPECT_EQ(std::count(own.begin(), own.end(), bypass), 0);

    for (size_t i = 0; i < own.size(); ++i)
    {
        const auto& e = expectedParameters[i];
        SCOPED_TRACE(e.id);
        auto* p = own[i];
        // Both formats keep the parameter table's order (host index = table index): VST3 by
        // the plug-in's parameter list, LV2 by the control ports' indices, whose symbols are
        // the parameter IDs.
        EXPECT_EQ(p->getParameterIndex(), static_cast<int>(i));
        if (isLv2(GetParam()))
        {
            EXPECT_EQ(dynamic_cast<juce::HostedAudioProcessorParameter*>(p)->getParameterID(), juce::String("sym:") + e.id);
        }

        const float normalisedDefault = (e.defaultValue - e.start) / (e.end - e.start);
        EXPECT_FLOAT_EQ(p->getDefaultValue(), normalisedDefault);
        EXPECT_FLOAT_EQ(p->getValue(), normalisedDefault);
        // The framework's hosting classes report no unit for either format (its LV2 host does
        // not read units:unit; lv2-bundle-check.sh checks the units as lilv reads them).
        EXPECT_TRUE(p->getLabel().isEmpty());
        EXPECT_EQ(p->getNumSteps() == 2, e.toggle);

        // VST3 asks the plug-in for its value texts. LV2 has no such call: the host writes the
        // real value itself, and names the switch states from the Turtle's scale points.
        const auto text = p->getText(normalisedDefault, 100);
        if (GetParam() == Format::vst3 || e.toggle)
            EXPECT_EQ(text, e.defaultText);
        else
            EXPECT_NEAR(text.getFloatValue(), e.defaultValue, 1e-6f) << text;
    }

    if (GetParam() != Format::vst3)
        return;

    // More of the plug-in's own texts, through the wrapper.
    struct TextCase
    {
        size_t index;
        float normalised;
        const char* text;
    };
    const TextCase texts[] = {
        { 0, 0.0f, "-24.0" }, { 0, 1.0f, "24.0" },  { 1, 0.0f, "-1.0" }, { 2, 1.0f, "12.0" },
        { 3, 0.995f, "100" }, { 3, 0.0049f, "0" },  { 3, 0.005f, "1" },  { 4, 1.0f, "On" },
        { 5, 0.0f, "-3.0" },  { 5, 0.5f, "-1.5" },  { 6, 0.0f, "Off" },  { 7, 0.5f, "-3.0" },
    };
    for (const auto& t : texts)
        EXPECT_EQ(own[t.index]->getText(t.normalised, 100), t.text) << expectedParameters[t.index].id << " at " << t.normalised;
}

TEST_P(HostedPlugin, BusLayouts)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto surround = juce::AudioChannelSet::create5point1();
    struct Case
    {
        const char* what;
        juce::AudioProcessor::BusesLayout layout;
        bool vst3, lv2, lv2Mono;
    };
    const Case cases[] = {
        // LV2 ports are fixed in the Turtle: one plug-in is stereo, the other mono.
        { "mono to mono", layout(mono, mono), true, false, true },
        { "stereo to stereo", layout(stereo, stereo), true, true, false },
        { "mono to stereo", layout(mono, stereo), false, false, false },
        { "stereo to mono", layout(stereo, mono), false, false, false },
        { "5.1 to 5.1", layout(surround, surround), false, false, false },
        { "stereo to 5.1", layout(stereo, surround), false, false, false },
        // A VST3 host may switch buses off as it likes; the wrapper then keeps the processor
        // in its stereo layout and feeds it silence (checked below).
        { "disabled input, stereo out", layout(juce::AudioChannelSet::disabled(), stereo), true, false, false },
    };

    auto instance = instantiate(GetParam());
    ASSERT_NE(instance, nullptr);
    for (const auto& c : cases)
        EXPECT_EQ(instance->checkBusesLayoutSupported(c.layout),
                  GetParam() == Format::vst3 ? c.vst3 : (GetParam() == Format::lv2 ? c.lv2 : c.lv2Mono))
            << c.what;

    if (GetParam() != Format::vst3)
        return;

    ASSERT_TRUE(instance->setBusesLayout(cases[6].layout));
    instance->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(ch, i, 0.5f);
        instance->processBlock(buffer, midi);
        EXPECT_EQ(buffer.getMagnitude(0, 512), 0.0f) << "block " << block;
    }
}

namespace
{
// The bare processor's output for every render case, written once per run by the direct
// renderer into the run's private home directory (removed when the run ends).
const juce::File& referenceDirectory()
{
    static const juce::File directory = []
    {
        auto dir = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("reference");
        juce::ChildProcess renderer;
        const juce::StringArray command { ONDREL_DIRECT_RENDER, dir.getFullPathName() };
        if (! renderer.start(command, juce::ChildProcess::wantStdErr) || ! renderer.waitForProcessToFinish(120000)
            || renderer.getExitCode() != 0)
            return juce::File();
        return dir;
    }();
    return directory;
}

using ondrel::hosttest::compareBits;

const ondrel::hosttest::RenderCase& renderCase(const char* name)
{
    for (const auto& c : ondrel::hosttest::renderCases())
        if (juce::String(c.name) == name)
            return c;
    throw std::runtime_error("no such case");
}

// Renders a case through a hosted instance; with setParameters false the instance keeps the
// values it has (a loaded state).
std::optional<juce::AudioBuffer<float>> renderHosted(juce::AudioPluginInstance& instance,
                                                     const ondrel::hosttest::RenderCase& c, bool setParameters = true)
{
    const auto set = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (! instance.setBusesLayout(layout(set, set)))
        return std::nullopt;
    instance.prepareToPlay(c.sampleRate, c.maximumBlockSize);
    const auto own = ownParameters(instance);
    juce::MidiBuffer midi;
    auto output = ondrel::hosttest::render(
        c,
        [&](int index, float value)
        {
            if (setParameters)
                own[static_cast<size_t>(index)]->setValue(value);
        },
        [&](juce::AudioBuffer<float>& block) { instance.processBlock(block, midi); });
    instance.releaseResources();
    return output;
}

void expectEqualsReference(const ondrel::hosttest::RenderCase& c, const juce::AudioBuffer<float>& output)
{
    juce::AudioBuffer<float> expected(c.channels, c.length);
    ASSERT_TRUE(ondrel::hosttest::readRaw(referenceDirectory().getChildFile(juce::String(c.name) + ".f32"), expected))
        << "no reference output for " << c.name;
    const auto comparison = compareBits(expected, output);
    EXPECT_EQ(comparison.mismatches, 0) << c.name << ": first difference at " << comparison.first;
}
} // namespace

// The wrapper changes nothing in the sound: the same input, block sizes and parameter changes
// give the same bits as the processor driven directly.
TEST_P(HostedPlugin, AudioEqualsTheBareProcessorBitForBit)
{
    ASSERT_TRUE(referenceDirectory().isDirectory()) << "the direct renderer failed";
    for (const auto& c : ondrel::hosttest::renderCases())
    {
        SCOPED_TRACE(c.name);
        auto instance = instantiate(GetParam(), c.sampleRate, c.maximumBlockSize);
        ASSERT_NE(instance, nullptr);
        auto output = renderHosted(*instance, c);
        if (! output)
        {
            EXPECT_TRUE(fixedChannels(GetParam()) != 0 && fixedChannels(GetParam()) != c.channels) << "layout refused";
            continue; // each LV2 plug-in has its own fixed ports (see BusLayouts)
        }
        expectEqualsReference(c, *output);
    }
}

// A state saved through the wrapper, loaded into a fresh instance, restores every value: the
// host sees them, and the sound is that of the values set directly.
TEST_P(HostedPlugin, SavedStateLoadsIntoAFreshInstance)
{
    const auto& c = renderCase(GetParam() == Format::lv2Mono ? "mono_48k_one_setting" : "stereo_22k_large_blocks");
    const auto& settings = c.settings.front();
    juce::MemoryBlock state;
    juce::MidiBuffer midi;
    {
        auto source = instantiate(GetParam(), c.sampleRate, c.maximumBlockSize);
        ASSERT_NE(source, nullptr);
        const auto own = ownParameters(*source);
        source->prepareToPlay(c.sampleRate, 64);
        for (size_t i = 0; i < own.size(); ++i)
            own[i]->setValue(settings[i]);
        // A host hands parameter changes to the plug-in with the next block it processes.
        juce::AudioBuffer<float> buffer(c.channels, 64);
        buffer.clear();
        source->processBlock(buffer, midi);
        source->getStateInformation(state);
        source->releaseResources();
    }
    ASSERT_GT(state.getSize(), 0u);

    auto restored = instantiate(GetParam(), c.sampleRate, c.maximumBlockSize);
    ASSERT_NE(restored, nullptr);
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    const auto own = ownParameters(*restored);
    const auto expectHostSeesTheSettings = [&](const char* when)
    {
        for (size_t i = 0; i < own.size(); ++i)
            EXPECT_EQ(own[i]->getValue(), settings[i]) << expectedParameters[i].id << ", " << when;
    };
    // A VST3 host reads the values back from the controller at once; an LV2 host's saved
    // state is the control ports' values, which it sets again itself.
    expectHostSeesTheSettings("right after loading");

    const auto output = renderHosted(*restored, c, false);
    ASSERT_TRUE(output.has_value());
    expectEqualsReference(c, *output);
    expectHostSeesTheSettings("after processing");
}

// The editor opens in a window of its own, with audio running, and closes again, twice.
TEST_P(HostedPlugin, EditorOpensAndCloses)
{
    auto instance = instantiate(GetParam());
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(44100.0, 512);
    juce::AudioBuffer<float> buffer(defaultChannels(GetParam()), 512);
    juce::MidiBuffer midi;

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(instance->getActiveEditor(), editor.get());
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible(true);
        for (int frame = 0; frame < 20; ++frame)
        {
            buffer.clear();
            instance->processBlock(buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        }
        EXPECT_TRUE(editor->isShowing());
        EXPECT_GT(editor->getWidth(), 0);
        EXPECT_GT(editor->getHeight(), 0);
        instance->editorBeingDeleted(editor.get()); // as a host does before it deletes the window
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        EXPECT_EQ(instance->getActiveEditor(), nullptr);
    }
    instance->releaseResources();
}

namespace
{
constexpr int hostLatency = 5;

// Feeds input through a hosted instance in blocks of blockSize, with the host's bypass on where
// bypassedAt(position) says so (the format's bypass: VST3's bypass parameter, LV2's "enabled"
// port); returns the output, or nothing when the instance refuses the layout.
template <typename BypassedAt>
std::optional<juce::AudioBuffer<float>> runHosted(Format f, const juce::AudioBuffer<float>& input, double rate, int blockSize,
                                                  BypassedAt&& bypassedAt)
{
    auto instance = instantiate(f, rate, blockSize);
    if (instance == nullptr)
        return std::nullopt;
    const auto set = input.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (! instance->setBusesLayout(layout(set, set)))
        return std::nullopt;
    instance->prepareToPlay(rate, blockSize);
    juce::AudioBuffer<float> output(input);
    juce::MidiBuffer midi;
    bool bypassed = false;
    ondrel::hosttest::processInBlocks(
        output, blockSize, [&](size_t) { return blockSize; },
        [&](size_t, int position)
        {
            // The LV2 hosting class's processBlockBypassed leaves the "enabled" port as it is,
            // so the switch itself is set, as a host's bypass button would.
            bypassed = bypassedAt(position);
            instance->getBypassParameter()->setValue(bypassed ? 1.0f : 0.0f);
        },
        [&](juce::AudioBuffer<float>& block)
        {
            if (bypassed)
                instance->processBlockBypassed(block, midi);
            else
                instance->processBlock(block, midi);
        });
    instance->releaseResources();
    return output;
}

// Where output and the input delayed by the latency first differ in [from, to), or -1.
int firstDifferenceFromDelayed(const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int from, int to)
{
    for (int i = from; i < to; ++i)
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
        {
            const float expected = i >= hostLatency ? input.getSample(ch, i - hostLatency) : 0.0f;
            const float actual = output.getSample(ch, i);
            if (std::memcmp(&expected, &actual, sizeof(float)) != 0)
                return i;
        }
    return -1;
}

float largestStep(const juce::AudioBuffer<float>& x, int ch, int from, int to)
{
    float step = 0.0f;
    for (int i = std::max(from, 1); i < std::min(to, x.getNumSamples()); ++i)
        step = std::max(step, std::abs(x.getSample(ch, i) - x.getSample(ch, i - 1)));
    return step;
}
} // namespace

// The host's bypass keeps the reported latency: bypassed from the first block, an impulse at
// sample 100 comes out at 105, and so does every other sample, bit for bit.
TEST_P(HostedPlugin, BypassedAudioIsTheInputDelayedByTheLatency)
{
    for (int channels : { 1, 2 })
        for (int blockSize : { 512, 64 })
        {
            SCOPED_TRACE(std::to_string(channels) + " channel(s), blocks of " + std::to_string(blockSize));
            juce::AudioBuffer<float> input(channels, 20000);
            std::uint32_t state = 99u;
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                {
                    state = state * 1664525u + 1013904223u;
                    input.setSample(ch, i, static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
                }
            input.setSample(0, 100, 1.0f);
            const auto output = runHosted(GetParam(), input, 44100.0, blockSize, [](int) { return true; });
            if (! output)
            {
                EXPECT_TRUE(fixedChannels(GetParam()) != 0 && fixedChannels(GetParam()) != channels) << "layout refused";
                continue; // each LV2 plug-in has its own fixed ports (see BusLayouts)
            }
            EXPECT_EQ(output->getSample(0, 100 + hostLatency), 1.0f);
            EXPECT_EQ(firstDifferenceFromDelayed(input, *output, 0, input.getNumSamples()), -1);
        }
}

// Switching the bypass while a 1 kHz tone at -6 dBFS plays: no step larger than the tone's (or
// the chain's output's) own around a switch; fully bypassed, the delayed input exactly; and two
// seconds after entering the bypass, leaving it gives exactly what an instance that was never
// bypassed gives, once the fade is over (the chain ran on underneath).
TEST_P(HostedPlugin, BypassSwitchesCrossfadeAndLeaveAWarmChain)
{
    const double rate = 48000.0;
    const int blockSize = 480, fade = 960; // 20 ms
    const int enter = 48000, leave = 3 * 48000, length = 4 * 48000;
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE(std::to_string(channels) + " channel(s)");
        juce::AudioBuffer<float> input(channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                input.setSample(ch, i, 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * 1000.0 * i / rate + ch)));

        const auto switched = runHosted(GetParam(), input, rate, blockSize, [&](int p) { return p >= enter && p < leave; });
        const auto never = runHosted(GetParam(), input, rate, blockSize, [](int) { return false; });
        if (! switched || ! never)
        {
            EXPECT_TRUE(fixedChannels(GetParam()) != 0 && fixedChannels(GetParam()) != channels) << "layout refused";
            continue;
        }

        EXPECT_EQ(firstDifferenceFromDelayed(input, *switched, enter + fade, leave), -1);
        juce::AudioBuffer<float> afterFade(channels, length - leave - fade), neverAfterFade(channels, length - leave - fade);
        for (int ch = 0; ch < channels; ++ch)
        {
            afterFade.copyFrom(ch, 0, *switched, ch, leave + fade, length - leave - fade);
            neverAfterFade.copyFrom(ch, 0, *never, ch, leave + fade, length - leave - fade);
        }
        const auto warm = compareBits(neverAfterFade, afterFade);
        EXPECT_EQ(warm.mismatches, 0) << "after leaving the bypass, first difference at " << warm.first;

        for (int ch = 0; ch < channels; ++ch)
        {
            const float own = std::max(largestStep(*never, ch, 4800, length), largestStep(input, ch, 0, length));
            for (int at : { enter, leave })
                EXPECT_LE(largestStep(*switched, ch, at - 1, at + fade + 2), 1.02f * own) << "switch at " << at << ", channel " << ch;
        }
    }
}

// Three bad samples (NaN, +inf, -inf) in 8192 of a 0.9 sine, through the wrapper: nothing
// non-finite comes out, and the output is, bit for bit, that of the same input with those
// samples set to 0; the other channel is untouched.
TEST_P(HostedPlugin, BadInputSamplesCountAsZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<int, float> bad[] = { { 1000, std::numeric_limits<float>::quiet_NaN() }, { 4000, inf }, { 6000, -inf } };
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE(std::to_string(channels) + " channel(s)");
        juce::AudioBuffer<float> zeroed(channels, 8192);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < zeroed.getNumSamples(); ++i)
                zeroed.setSample(ch, i, 0.9f * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * 441.0 * (i + 37 * ch) / 44100.0)));
        juce::AudioBuffer<float> hit(zeroed);
        for (const auto& [index, value] : bad)
        {
            hit.setSample(0, index, value);
            zeroed.setSample(0, index, 0.0f);
        }

        const auto out = runHosted(GetParam(), hit, 44100.0, 512, [](int) { return false; });
        const auto expected = runHosted(GetParam(), zeroed, 44100.0, 512, [](int) { return false; });
        if (! out || ! expected)
        {
            EXPECT_TRUE(fixedChannels(GetParam()) != 0 && fixedChannels(GetParam()) != channels) << "layout refused";
            continue; // each LV2 plug-in has its own fixed ports (see BusLayouts)
        }
        long nonFinite = 0;
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < out->getNumSamples(); ++i)
                nonFinite += std::isfinite(out->getSample(ch, i)) ? 0 : 1;
        EXPECT_EQ(nonFinite, 0);
        const auto comparison = compareBits(*expected, *out);
        EXPECT_EQ(comparison.mismatches, 0) << "first difference at " << comparison.first;
    }
}

namespace
{
// The directory the format's plug-in binary was loaded from.
juce::File pluginDirectory(Format f) { return juce::File(f == Format::vst3 ? vst3Bundle() : lv2Directory()); }

bool madeByThePlugin(Format f, const ondrel::test::Allocation& a)
{
    const auto file = ondrel::test::objectFileOf(a.caller);
    return ! file.empty() && juce::File(file).isAChildOf(pluginDirectory(f));
}

std::string describe(const ondrel::test::Allocation& a)
{
    const auto function = ondrel::test::functionAt(a.caller);
    return std::to_string(a.size) + " bytes from " + (function.empty() ? "?" : function) + " in "
         + ondrel::test::objectFileOf(a.caller);
}
} // namespace

// The allocation counter hears the plug-in's own calls: preparing for a new rate and block size
// (which sizes the chain's buffers) and saving a state allocate inside the plug-in binary (in its
// own code and the framework's code linked into it), and the counter sees those allocations come
// from there (the LV2 plug-ins keep their state in their ports, so for them the preparing
// counts). So a count of none while processing means that nothing was allocated, not that the
// plug-in's calls went past the counter.
TEST_P(HostedPlugin, AllocationCounterHearsThePluginsOwnCalls)
{
    auto instance = instantiate(GetParam());
    ASSERT_NE(instance, nullptr);
    juce::MemoryBlock state;
    std::vector<ondrel::test::Allocation> seen;
    long count = 0;
    {
        ondrel::test::CountAllocationsOnThisThread counting;
        instance->prepareToPlay(96000.0, 4096);
        instance->getStateInformation(state);
        count = counting.count();
        seen = counting.first();
    }
    EXPECT_GT(state.getSize(), 0u);
    EXPECT_GT(count, 0);
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const auto& a) { return madeByThePlugin(GetParam(), a); }))
        << count << " allocations while preparing and saving the state, none from code under " << pluginDirectory(GetParam()).getFullPathName();
}

// Nothing in the audio path of the binaries we ship allocates: thousands of blocks at several
// rates and block sizes (the size changing from block to block below the prepared maximum), with
// the host moving the parameters and the bypass switch between blocks. What happens inside the
// process calls, on the thread that makes them, is counted, except what the hosting code of this
// program allocates itself (the framework's VST3 host makes a queue for each parameter the first
// time it changes); whatever the plug-in allocates, directly or through a library, counts. Each
// case processes on a new thread that has never touched the plug-in, as a host's new audio
// thread after a device change does: storage the plug-in's code makes for each thread on first
// use (a thread-local variable's, say) counts too.
TEST_P(HostedPlugin, ProcessingAllocatesNothing)
{
    struct Case
    {
        double rate;
        int maximumBlock;
    };
    const Case cases[] = { { 44100.0, 32 }, { 44100.0, 512 }, { 48000.0, 100 }, { 48000.0, 1024 },
                           { 96000.0, 64 }, { 96000.0, 2048 }, { 22050.0, 7 } };
    constexpr int blocksPerCase = 600;

    auto instance = instantiate(GetParam());
    ASSERT_NE(instance, nullptr);
    const auto own = ownParameters(*instance);
    ASSERT_EQ(own.size(), std::size(expectedParameters));
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE(bypass, nullptr);

    std::mt19937 rng(18);
    std::uniform_real_distribution<float> sample(-1.5f, 1.5f), unit(0.0f, 1.0f);
    juce::MidiBuffer midi;
    long blocks = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, blocks up to " + std::to_string(c.maximumBlock));
        instance->prepareToPlay(c.rate, c.maximumBlock);
        juce::AudioBuffer<float> buffer(2, c.maximumBlock);
        long allocations = 0;
        std::vector<ondrel::test::Allocation> first;
        std::thread audioThread([&]
        {
            for (int i = 0; i < blocksPerCase; ++i, ++blocks)
            {
                const int length = std::max(1, c.maximumBlock - (i % 3) * (c.maximumBlock / 3));
                buffer.setSize(2, length, false, false, true);
                for (int ch = 0; ch < 2; ++ch)
                    for (int n = 0; n < length; ++n)
                        buffer.setSample(ch, n, sample(rng));
                if (i % 8 == 0)
                    own[static_cast<size_t>(i / 8) % own.size()]->setValue(unit(rng));
                if (i % 150 == 75)
                    bypass->setValue(bypass->getValue() < 0.5f ? 1.0f : 0.0f);

                long count = 0;
                std::vector<ondrel::test::Allocation> seen;
                {
                    ondrel::test::CountAllocationsOnThisThread counting;
                    instance->processBlock(buffer, midi);
                    count = counting.count();
                    if (count > 0)
                        seen = counting.first();
                }
                long notTheHosts = count - static_cast<long>(seen.size()); // those past the log's end count
                for (const auto& a : seen)
                {
                    if (ondrel::test::inThisProgram(a.caller))
                        continue;
                    if (allocations + notTheHosts == 0)
                        first.push_back(a);
                    ++notTheHosts;
                }
                allocations += notTheHosts;
            }
        });
        audioThread.join();
        instance->releaseResources();
        EXPECT_EQ(allocations, 0) << "in " << blocksPerCase << " blocks; the first: "
                                  << (first.empty() ? std::string("?") : describe(first.front()));
    }
    EXPECT_GE(blocks, 4000);
}
