// The built VST3 and LV2 plug-ins, loaded from the build tree through the framework's own
// hosting classes and checked against what the processor promises a host: identity, latency,
// parameters, bus layouts, saved state, audio and the editor window.

#include "RenderCases.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace
{
enum class Format
{
    vst3,
    lv2
};

const char* formatName(Format f) { return f == Format::vst3 ? "VST3" : "LV2"; }
void PrintTo(Format f, std::ostream* os) { *os << formatName(f); }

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
        m->addFormat(new juce::VST3PluginFormat());
        m->addFormat(new juce::LV2PluginFormat());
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
constexpr const char* builtVst3Bundle = ONDREL_VST3_BUNDLE;
constexpr const char* builtLv2Dir = ONDREL_LV2_DIR;
#undef ONDREL_VST3_BUNDLE
#undef ONDREL_LV2_DIR
#define ONDREL_VST3_BUNDLE bundlePath("ONDREL_TEST_VST3_BUNDLE", builtVst3Bundle)
#define ONDREL_LV2_DIR bundlePath("ONDREL_TEST_LV2_DIR", builtLv2Dir)

// The description a host's scan finds for the bundle in the build tree.
std::optional<juce::PluginDescription> describe(Format f)
{
    static std::optional<juce::PluginDescription> found[2];
    auto& slot = found[static_cast<int>(f)];
    if (slot.has_value())
        return slot;

    auto& fmt = format(f);
    juce::OwnedArray<juce::PluginDescription> types;
    if (f == Format::vst3)
    {
        fmt.findAllTypesForFile(types, ONDREL_VST3_BUNDLE);
    }
    else
    {
        fmt.searchPathsForPlugins(juce::FileSearchPath(ONDREL_LV2_DIR), true, false);
        fmt.findAllTypesForFile(types, ONDREL_LV2_URI);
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
            << formatName(GetParam()) << ": the bundle in the build tree was not found";
    }
};

std::string printFormat(const ::testing::TestParamInfo<Format>& info) { return formatName(info.param); }
} // namespace

INSTANTIATE_TEST_SUITE_P(Formats, HostedPlugin, ::testing::Values(Format::vst3, Format::lv2), printFormat);

// What the scan reports, and what an instance says about itself.
TEST_P(HostedPlugin, IdentityAndLatency)
{
    const auto d = *describe(GetParam());
    EXPECT_EQ(d.name, "Ondrel");
    EXPECT_EQ(d.manufacturerName, "Ondrel");
    EXPECT_FALSE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 2);
    EXPECT_EQ(d.numOutputChannels, 2);
    // The effect class each format declares: VST3's subcategories, LV2's plug-in class.
    EXPECT_EQ(d.category, GetParam() == Format::vst3 ? "Fx|Dynamics" : "Waveshaper Plugin");
    // The project's version (the framework's LV2 host reads none).
    if (GetParam() == Format::vst3)
    {
        EXPECT_EQ(d.version, ONDREL_VERSION);
    }

    auto instance = instantiate(GetParam());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getName(), "Ondrel");
    EXPECT_FALSE(instance->acceptsMidi());
    EXPECT_FALSE(instance->producesMidi());
    EXPECT_TRUE(instance->hasEditor());
    EXPECT_EQ(instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ(instance->getTotalNumOutputChannels(), 2);

    // LV2 has no latency query: a host learns it from the latency port, which the plug-in
    // writes when it runs. So the value counts from the first block on, at every rate.
    juce::MidiBuffer midi;
    for (double rate : { 44100.0, 96000.0, 22050.0 })
    {
        instance->prepareToPlay(rate, 256);
        juce::AudioBuffer<float> buffer(2, 256);
        buffer.clear();
        instance->processBlock(buffer, midi);
        EXPECT_EQ(instance->getLatencySamples(), 5) << rate << " Hz";
        instance->releaseResources();
    }
}

// Names, defaults, texts and order of the parameters; the wrappers' own bypass switch is the
// only addition.
TEST_P(HostedPlugin, ParametersAsTheHostSeesThem)
{
    auto instance = instantiate(GetParam());
    ASSERT_NE(instance, nullptr);

    const auto own = ownParameters(*instance);
    ASSERT_EQ(own.size(), std::size(expectedParameters));
    const auto all = instance->getParameters();
    ASSERT_EQ(all.size(), 9) << "eight parameters and the wrapper's bypass";
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass->getName(100), "Bypass");
    EXPECT_EQ(std::count(own.begin(), own.end(), bypass), 0);

    for (size_t i = 0; i < own.size(); ++i)
    {
        const auto& e = expectedParameters[i];
        SCOPED_TRACE(e.id);
        auto* p = own[i];
        // VST3 keeps the plug-in's parameter order (host index = table index). LV2 parameters
        // carry no order at all: the framework's LV2 host lists them by URI, after the bypass.
        if (GetParam() == Format::vst3)
            EXPECT_EQ(p->getParameterIndex(), static_cast<int>(i));
        else
            EXPECT_TRUE(dynamic_cast<juce::HostedAudioProcessorParameter*>(p)->getParameterID().endsWith(
                juce::String(ONDREL_LV2_URI) + ":" + e.id));

        const float normalisedDefault = (e.defaultValue - e.start) / (e.end - e.start);
        EXPECT_FLOAT_EQ(p->getDefaultValue(), normalisedDefault);
        EXPECT_FLOAT_EQ(p->getValue(), normalisedDefault);
        EXPECT_TRUE(p->getLabel().isEmpty()) << "no unit is reported";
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
        bool vst3, lv2;
    };
    const Case cases[] = {
        // LV2 ports are fixed in the Turtle: the bundle declares stereo only.
        { "mono to mono", layout(mono, mono), true, false },
        { "stereo to stereo", layout(stereo, stereo), true, true },
        { "mono to stereo", layout(mono, stereo), false, false },
        { "stereo to mono", layout(stereo, mono), false, false },
        { "5.1 to 5.1", layout(surround, surround), false, false },
        { "stereo to 5.1", layout(stereo, surround), false, false },
        // A VST3 host may switch buses off as it likes; the wrapper then keeps the processor
        // in its stereo layout and feeds it silence (checked below).
        { "disabled input, stereo out", layout(juce::AudioChannelSet::disabled(), stereo), true, false },
    };

    auto instance = instantiate(GetParam());
    ASSERT_NE(instance, nullptr);
    for (const auto& c : cases)
        EXPECT_EQ(instance->checkBusesLayoutSupported(c.layout), GetParam() == Format::vst3 ? c.vst3 : c.lv2) << c.what;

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

struct Comparison
{
    long mismatches = 0;
    std::string first;
};

Comparison compareBits(const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual)
{
    Comparison result;
    for (int ch = 0; ch < expected.getNumChannels(); ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
        {
            const float e = expected.getSample(ch, i), a = actual.getSample(ch, i);
            if (std::memcmp(&e, &a, sizeof(float)) == 0)
                continue;
            if (result.mismatches++ == 0)
                result.first = "channel " + std::to_string(ch) + ", sample " + std::to_string(i) + ": expected "
                             + std::to_string(e) + ", got " + std::to_string(a);
        }
    return result;
}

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
            EXPECT_TRUE(GetParam() == Format::lv2 && c.channels == 1) << "layout refused";
            continue; // LV2 has stereo ports only (see BusLayouts)
        }
        expectEqualsReference(c, *output);
    }
}

// A state saved through the wrapper, loaded into a fresh instance, restores every value: the
// host sees them, and the sound is that of the values set directly.
TEST_P(HostedPlugin, SavedStateLoadsIntoAFreshInstance)
{
    const auto& c = renderCase("stereo_22k_large_blocks");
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
        juce::AudioBuffer<float> buffer(2, 64);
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
    // A VST3 host reads the values back from the controller at once. An LV2 host hears of them
    // only from the messages the plug-in sends when it next runs (the sound has them at once).
    if (GetParam() == Format::vst3)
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
    juce::AudioBuffer<float> buffer(2, 512);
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
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        EXPECT_EQ(instance->getActiveEditor(), nullptr);
    }
    instance->releaseResources();
}
